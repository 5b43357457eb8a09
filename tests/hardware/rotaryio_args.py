# Expected output written from the firmware's documented behaviour: the
# encoder's arguments, properties and deinitialisation on this board (its
# counting is tested against driven pins in the unit tests).
import board
import gc
import rotaryio


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


enc = rotaryio.IncrementalEncoder(board.D9, board.D10)
print("new", enc.position, enc.divisor)
enc.position = -7
enc.divisor = 2
print("set", enc.position, enc.divisor)
enc.divisor = 300  # kept as a signed byte
print("divisor 300", enc.divisor)
show("position = 'x'", lambda: setattr(enc, "position", "x"))
with enc as same:
    print("with", same is enc)
show("position after with", lambda: enc.position)
show("divisor after with", lambda: enc.divisor)
show("set position after with", lambda: setattr(enc, "position", 1))
print("deinit again", enc.deinit())

print("by keyword", rotaryio.IncrementalEncoder(pin_a=board.D9, pin_b=board.D10, divisor=1).divisor)
show("pin_a 5", lambda: rotaryio.IncrementalEncoder(5, board.D10))
show("pin_b None", lambda: rotaryio.IncrementalEncoder(board.D9, None))
show("one pin", lambda: rotaryio.IncrementalEncoder(board.D9))
# An encoder dropped without deinit is finalised by the collector.
for _ in range(20):
    rotaryio.IncrementalEncoder(board.D9, board.D10)
gc.collect()
print("collected")
