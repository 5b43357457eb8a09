# Display buses and bus displays: construction, the slots they take, and
# every error their checks raise. The modules are the firmware's own, so the
# expected output is written by hand from the firmware's documented
# behaviour. The board's SPI bus has no panel on it here: what is sent is
# checked by the panel-model tests.
import board
import busdisplay
import displayio
import fourwire
import i2cdisplaybus


def attempt(what, f):
    try:
        print(what, f())
    except Exception as e:
        print(what, type(e).__name__, e)


spi = board.SPI()
attempt("spi", lambda: fourwire.FourWire(3))
attempt("polarity", lambda: fourwire.FourWire(spi, polarity=2))
attempt("phase", lambda: fourwire.FourWire(spi, phase=-1))
attempt("pin", lambda: fourwire.FourWire(spi, command=5))
attempt("i2c", lambda: i2cdisplaybus.I2CDisplayBus(spi, device_address=0x3C))
attempt("address", lambda: i2cdisplaybus.I2CDisplayBus(board.I2C()))
attempt("absent", lambda: i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C))

bus = fourwire.FourWire(spi, command=board.D5, chip_select=board.D6)
attempt("second", lambda: fourwire.FourWire(spi, command=board.D9))
attempt("second", lambda: i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C))
attempt("reset", bus.reset)
attempt("send", lambda: bus.send(256, b""))
print("send", bus.send(0x2C, b"\x01\x02"), bus.send(0x29, b"", toggle_every_byte=True))

init = bytes((0x01, 0x80, 0x00, 0x11, 0x80, 0x00, 0x3A, 0x01, 0x55, 0x29, 0x00))


def display(**kw):
    args = dict(width=240, height=135)
    args.update(kw)
    return busdisplay.BusDisplay(bus, init, **args)


attempt("bustype", lambda: busdisplay.BusDisplay(spi, init, width=1, height=1))
attempt("rotation", lambda: display(rotation=45))
attempt("sh1107", lambda: display(SH1107_addressing=True))
attempt("fps0", lambda: display(native_frames_per_second=0))
attempt("fps", lambda: display(native_frames_per_second=1001))
attempt("depth", lambda: display(color_depth=3))
for bad in (b"\x01", b"\x01\x02\x00", b"\x01\x81\x00", b"\x29\x00\x11\x80"):
    attempt("init", lambda: busdisplay.BusDisplay(bus, bad, width=10, height=10))
attempt("init", lambda: busdisplay.BusDisplay(bus, 5, width=10, height=10))

d = display(auto_refresh=False)
print(d.width, d.height, d.rotation, d.auto_refresh, d.bus is bus, d.root_group)
attempt("second", lambda: display())
attempt("show", lambda: d.show(displayio.Group()))
attempt("brightness", lambda: d.brightness)
attempt("brightness", lambda: setattr(d, "brightness", 0.5))
attempt("brightness", lambda: setattr(d, "brightness", 1.5))
g = displayio.Group()
d.root_group = g
print(d.root_group is g)
inner = displayio.Group()
g.append(inner)
attempt("used", lambda: setattr(d, "root_group", inner))
attempt("root", lambda: setattr(d, "root_group", 3))
d.root_group = None
print(d.root_group)
attempt("fill_row", lambda: d.fill_row(0, bytearray(239)))
print(len(d.fill_row(0, bytearray(480))))
attempt("target", lambda: d.refresh(target_frames_per_second=1001))
attempt("target", lambda: d.refresh(target_frames_per_second=0))
print(d.refresh(), d.refresh(target_frames_per_second=60, minimum_frames_per_second=0))
d.rotation = 90
print(d.width, d.height, d.rotation)
d.rotation = 45
print(d.width, d.height, d.rotation)
d.auto_refresh = True
print(d.auto_refresh)

displayio.release_displays()
attempt("released", lambda: d.width)
bus = fourwire.FourWire(spi, command=board.D5, chip_select=board.D6, reset=board.D9)
print("reset", bus.reset())
d = busdisplay.BusDisplay(bus, init, width=64, height=48, color_depth=8, brightness_command=0x51, brightness=0.25)
print(d.brightness)
d.brightness = 1
print(d.brightness)
displayio.release_displays()
d = busdisplay.BusDisplay(fourwire.FourWire(spi, command=board.D5), b"", width=8, height=8, color_depth=24,
                          backlight_pin=board.D10, backlight_on_high=False)
print(d.brightness)
attempt("mono", lambda: d.fill_row(0, bytearray(16)))
displayio.release_displays()
