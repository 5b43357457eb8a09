# Expected output written from the firmware's documented behaviour: the
# board's pin names, how pins print, and the microcontroller module's fixed
# values and messages on this board.
import board
import microcontroller


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


print(board.board_id)
names = [n for n in dir(board) if not n.startswith("_")]
print(len(names), sorted(names))
# Each board name is the chip pin it is wired to.
for name, pin in (("A4", "P0_02"), ("A5", "P0_03"), ("A0", "P0_04"), ("A1", "P0_05"), ("D11", "P0_06"),
                  ("D6", "P0_07"), ("D12", "P0_08"), ("D4", "P0_10"), ("SCL", "P0_11"), ("SDA", "P0_12"),
                  ("MOSI", "P0_13"), ("SCK", "P0_14"), ("MISO", "P0_15"), ("RX", "P0_24"), ("TX", "P0_25"),
                  ("D9", "P0_26"), ("D10", "P0_27"), ("A3", "P0_28"), ("A2", "P0_30"),
                  ("PUSH_BUTTON_SWITCH", "P1_02"), ("D5", "P1_08"), ("D13", "P1_09"), ("RED_LED", "P1_09"),
                  ("LED", "P1_09"), ("LED0", "P1_09"), ("BLUE_LED", "P1_10"), ("LED1", "P1_10")):
    if getattr(board, name) is not getattr(microcontroller.pin, pin):
        print("wrong pin", name, pin)

# A pin prints as its first board name, else as its chip name.
print(board.LED, board.RED_LED, board.LED1, microcontroller.pin.P1_09)
print(microcontroller.pin.P0_00, microcontroller.pin.P1_15, repr(board.SDA))
chip = [n for n in dir(microcontroller.pin) if n.startswith("P")]
print(len(chip), chip[0], chip[-1])
print(type(board.SCL) is microcontroller.Pin, type(board.SCL))
show("Pin()", lambda: microcontroller.Pin())

print(microcontroller.cpu.frequency, microcontroller.cpu.reset_reason)
print(microcontroller.cpu.temperature, microcontroller.cpu.voltage)
uid = microcontroller.cpu.uid
print(type(uid).__name__, len(uid), uid.hex())
print(microcontroller.cpu is microcontroller.cpu, type(microcontroller.cpu))
print(microcontroller.watchdog)
print([microcontroller.RunMode.UF2, microcontroller.RunMode.NORMAL, microcontroller.RunMode.SAFE_MODE,
       microcontroller.RunMode.BOOTLOADER])
print(microcontroller.ResetReason.POWER_ON, microcontroller.ResetReason.RESCUE_DEBUG)
print(microcontroller.RunMode.NORMAL == microcontroller.RunMode.NORMAL,
      microcontroller.RunMode.NORMAL == microcontroller.RunMode.UF2)

show("delay_us(5)", lambda: microcontroller.delay_us(5))
show("delay_us(2.5)", lambda: microcontroller.delay_us(2.5))
show("on_next_reset(NORMAL)", lambda: microcontroller.on_next_reset(microcontroller.RunMode.NORMAL))
show("on_next_reset(1)", lambda: microcontroller.on_next_reset(1))
show("on_next_reset(ResetReason)", lambda: microcontroller.on_next_reset(microcontroller.ResetReason.SOFTWARE))

# Nested sections: only the outermost enable ends them.
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
print("balanced sections done")
