# Expected output written from the firmware's documented behaviour: one row
# per message of the pin, bus and small device modules, each raised by the
# call beside it, so every text is pinned in one place. (The kernel-console
# reports and the nvm write failure need injected faults; the system tests
# cover the latter.)
import board
import busio
import digitalio
import microcontroller
import random
import time
from orvane_bus_device.i2c_device import I2CDevice

pin = digitalio.DigitalInOut(board.D4)
gone = digitalio.DigitalInOut(board.D4)
gone.deinit()
i2c = board.I2C()
spi = board.SPI()
nvm = microcontroller.nvm


def set_value():
    pin.value = True


def set_pull():
    pin.switch_to_output()
    pin.pull = None


def read_drive_mode():
    pin.switch_to_input()
    return pin.drive_mode


def set_direction():
    pin.direction = "out"


def with_lock(f):
    def call():
        i2c.try_lock()
        spi.try_lock()
        try:
            return f()
        finally:
            i2c.unlock()
            spi.unlock()
    return call


def nvm_store(index, value):
    def store():
        nvm[index] = value
    return store


ROWS = (
    ("DigitalInOut(3)", lambda: digitalio.DigitalInOut(3)),
    ("switch_to_input(pull=0)", lambda: pin.switch_to_input(pull=0)),
    ("value of an input", set_value),
    ("pull of an output", set_pull),
    ("drive_mode of an input", read_drive_mode),
    ("direction = 'out'", set_direction),
    ("deinitialised", lambda: gone.value),
    ("on_next_reset(2)", lambda: microcontroller.on_next_reset(2)),
    ("busio.I2C", lambda: busio.I2C(board.SCL, board.SDA)),
    ("busio.SPI", lambda: busio.SPI(board.SCK, MISO=board.MISO)),
    ("busio.SPI no data pin", lambda: busio.SPI(board.SCK)),
    ("busio.UART", lambda: busio.UART(board.TX, board.RX, baudrate=9600)),
    ("no lock", lambda: i2c.scan()),
    ("empty read", with_lock(lambda: i2c.readfrom_into(0x10, bytearray(0)))),
    ("empty in_buffer", with_lock(lambda: i2c.writeto_then_readfrom(0x10, b"\x00", bytearray(0)))),
    ("no acknowledge", with_lock(lambda: i2c.writeto(0x10, b"\x00"))),
    ("bits=10", with_lock(lambda: spi.configure(bits=10))),
    ("unequal slices", with_lock(lambda: spi.write_readinto(b"abc", bytearray(2)))),
    ("no device", lambda: I2CDevice(i2c, 0x1F)),
    ("sleep(-0.5)", lambda: time.sleep(-0.5)),
    ("time()", lambda: time.time()),
    ("localtime(0)", lambda: time.localtime(0)),
    ("mktime of 8", lambda: time.mktime((2001, 1, 1, 0, 0, 0, 0, 0))),
    ("mktime 1970", lambda: time.mktime((1970, 1, 1, 0, 0, 0, 0, 0, 0))),
    ("randrange(3, 1)", lambda: random.randrange(3, 1)),
    ("randrange(1, 3, 0)", lambda: random.randrange(1, 3, 0)),
    ("randrange(1, 3, -1)", lambda: random.randrange(1, 3, -1)),
    ("choice('')", lambda: random.choice("")),
    ("nvm[0] = 300", nvm_store(0, 300)),
    ("nvm[::2]", lambda: nvm[::2]),
    ("nvm[0:2] = (1, 2)", nvm_store(slice(0, 2), (1, 2))),
    ("nvm[0:2] = b'a'", nvm_store(slice(0, 2), b"a")),
    ("nvm[0:2] = array('i')", nvm_store(slice(0, 2), __import__("array").array("i", [1, 2]))),
)

for label, call in ROWS:
    try:
        call()
        print(label, "(nothing raised)")
    except Exception as e:
        print("%s: %s: %s" % (label, type(e).__name__, e))
