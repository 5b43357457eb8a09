# Expected output written from the firmware's documented behaviour: levels
# and pulls as the simulated GPIO ports give them (a floating input reads 0,
# a pulled one its pull), and the digitalio messages of this firmware.
import board
import digitalio
from digitalio import DigitalInOut, Direction, DriveMode, Pull


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


print(Direction.INPUT, Direction.OUTPUT, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN, Pull.UP, Pull.DOWN)

pin = DigitalInOut(board.D5)
print("new", pin.direction, pin.pull, pin.value)
for pull in (Pull.UP, Pull.DOWN, None, Pull.UP):
    pin.switch_to_input(pull=pull)
    print("input pull", pull, "reads", pin.value, pin.pull)
pin.pull = Pull.DOWN
print("pull set", pin.pull, pin.value)
show("switch_to_input(pull=1)", lambda: pin.switch_to_input(pull=1))
show("pull = 'up'", lambda: setattr(pin, "pull", "up"))
print("pull kept", pin.pull)
show("value on input", lambda: setattr(pin, "value", True))
show("drive_mode on input", lambda: pin.drive_mode)
show("set drive_mode on input", lambda: setattr(pin, "drive_mode", DriveMode.OPEN_DRAIN))

pin.switch_to_output(value=True)
print("output", pin.direction, pin.value, pin.drive_mode)
pin.value = 0
print("written 0", pin.value)
pin.value = [1]  # the truth of the value is written
print("written [1]", pin.value)
pin.drive_mode = DriveMode.OPEN_DRAIN
print("open drain", pin.drive_mode)
pin.switch_to_output(drive_mode=5)  # anything but OPEN_DRAIN is push-pull
print("drive_mode 5", pin.drive_mode, pin.value)
show("pull on output", lambda: pin.pull)
show("set pull on output", lambda: setattr(pin, "pull", Pull.UP))

pin.direction = Direction.INPUT
print("direction INPUT", pin.direction, pin.pull)
pin.direction = Direction.OUTPUT
print("direction OUTPUT", pin.direction, pin.value, pin.drive_mode)
show("direction = 1", lambda: setattr(pin, "direction", 1))

# No pin is ever in use on this board.
other = DigitalInOut(board.D5)
print("second object", other.direction)
other.deinit()

with DigitalInOut(board.LED) as led:
    print("with", led.direction)
for label, f in (("value", lambda: led.value), ("direction", lambda: led.direction),
                 ("switch_to_output", lambda: led.switch_to_output()), ("pull", lambda: led.pull),
                 ("__enter__", lambda: led.__enter__())):
    show("deinited " + label, f)
led.deinit()
print("deinit twice is fine")

show("DigitalInOut()", lambda: DigitalInOut())
show("DigitalInOut(5)", lambda: DigitalInOut(5))
show("DigitalInOut(pin, pin)", lambda: DigitalInOut(board.D5, board.D6))
show("DigitalInOut(pin=...)", lambda: DigitalInOut(pin=board.D5))
