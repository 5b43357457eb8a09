# Expected output written from the firmware's documented behaviour: the
# board's buses come from board (constructors refuse), every call but
# try_lock/unlock/deinit needs the lock, and the messages are the firmware's.
# The SPI controller on this board with nothing attached has MISO wired to
# MOSI, so a transfer receives what it sent; the I2C bus has no device.
import board
import busio
from array import array


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


i2c = board.I2C()
print("singletons", i2c is board.I2C() is board.I2C0() is board.KESTLE_I2C(),
      board.SPI() is board.SPI1() is board.KESTLE_SPI(), board.UART() is board.UART0() is board.KESTLE_SERIAL())
print("types", type(i2c) is busio.I2C, type(board.SPI()) is busio.SPI, type(board.UART()) is busio.UART)

# Without the lock.
for name, call in (("scan", lambda: i2c.scan()), ("probe", lambda: i2c.probe(0x40)),
                   ("writeto", lambda: i2c.writeto(0x40, b"x")),
                   ("readfrom_into", lambda: i2c.readfrom_into(0x40, bytearray(1))),
                   ("writeto_then_readfrom", lambda: i2c.writeto_then_readfrom(0x40, b"x", bytearray(1)))):
    show("i2c unlocked " + name, call)

# The lock is held once: a second try_lock on the same thread fails too.
print("try_lock", i2c.try_lock(), i2c.try_lock(), i2c.try_lock())
print("scan", i2c.scan())
show("probe 0x40", lambda: i2c.probe(0x40))
show("writeto no device", lambda: i2c.writeto(0x40, b""))
show("readfrom_into empty", lambda: i2c.readfrom_into(0x40, bytearray(0)))
show("readfrom_into empty slice", lambda: i2c.readfrom_into(0x40, bytearray(4), start=2, end=2))
show("writeto_then_readfrom empty in", lambda: i2c.writeto_then_readfrom(0x40, b"x", bytearray(2), in_start=5))
show("readfrom_into no device", lambda: i2c.readfrom_into(0x40, bytearray(2)))
show("readfrom_into str", lambda: i2c.readfrom_into(0x40, "ab"))
i2c.unlock()
i2c.unlock()  # unlocking a free bus is harmless
print("after unlock", i2c.try_lock())
i2c.unlock()
print("deinit", i2c.deinit(), i2c.try_lock())
i2c.unlock()

spi = board.SPI()
show("spi unlocked write", lambda: spi.write(b"x"))
show("spi unlocked configure", lambda: spi.configure())
print("frequency without lock", spi.frequency)
print("spi try_lock", spi.try_lock(), spi.try_lock())
spi.configure(baudrate=250000, polarity=1, phase=1)
print("frequency", spi.frequency)
spi.configure(baudrate=250000, polarity=1, phase=1)
print("same again", spi.frequency)
spi.configure()
print("default", spi.frequency)
for label, kw in (("bits=16", {"bits": 16}), ("bits=7", {"bits": 7}), ("polarity=2", {"polarity": 2}),
                  ("phase=-1", {"phase": -1})):
    show("configure " + label, lambda: spi.configure(**kw))
show("configure positional", lambda: spi.configure(100000))

out = bytearray(b"abcdef")
into = bytearray(6)
spi.write_readinto(out, into)
print("loopback", into)
into = bytearray(8)
spi.write_readinto(out, into, out_start=1, out_end=4, in_start=-3)
print("slices", into)
show("unequal", lambda: spi.write_readinto(b"ab", bytearray(3)))
buf = bytearray(3)
spi.readinto(buf)
print("readinto sends zeros", buf)
spi.readinto(buf, write_value=0xA5)
print("readinto write_value", buf.hex())
words = array("H", [0, 0, 0])
spi.readinto(words, start=1, write_value=0x11)
print("readinto of 16-bit items", list(words))
# Inside disable_interrupts() no completion interrupt can come: the transfer
# still ends, with its bytes.
import microcontroller
into = bytearray(4)
microcontroller.disable_interrupts()
spi.write_readinto(b"wxyz", into)
microcontroller.enable_interrupts()
print("with interrupts off", into)
spi.write(b"")
spi.write(memoryview(b"hello")[1:], start=-2)
print("writes done")
spi.unlock()

show("busio.SPI(SCK)", lambda: busio.SPI(board.SCK))
show("busio.SPI(SCK, MOSI)", lambda: busio.SPI(board.SCK, board.MOSI))
show("busio.SPI(SCK, MISO=MISO)", lambda: busio.SPI(board.SCK, MISO=board.MISO))
show("busio.SPI(1, MOSI)", lambda: busio.SPI(1, board.MOSI))
show("busio.I2C(SCL, SDA)", lambda: busio.I2C(board.SCL, board.SDA, frequency=400000))
show("busio.I2C(SCL, 2)", lambda: busio.I2C(board.SCL, 2))
show("busio.UART()", lambda: busio.UART())
show("busio.UART(TX, RX)", lambda: busio.UART(board.TX, board.RX))
print("UART methods", [n for n in dir(board.UART()) if not n.startswith("__")])
