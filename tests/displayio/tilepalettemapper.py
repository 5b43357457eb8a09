# tilepalettemapper.TilePaletteMapper: binding to one tile grid, per-cell
# mappings and their checks. The expected output is written by hand: the
# module exists only in the firmware.
import displayio
import tilepalettemapper

palette = displayio.Palette(4)
mapper = tilepalettemapper.TilePaletteMapper(palette, 3)
print("fresh", mapper.width, mapper.height, mapper.tilegrid, mapper.pixel_shader is palette)
for index in (0, (0, 0)):
    try:
        mapper[index]
    except IndexError as e:
        print("IndexError:", e)

bitmap = displayio.Bitmap(4, 2, 4)
grid = displayio.TileGrid(bitmap, pixel_shader=mapper, width=2, height=1, tile_width=2, tile_height=2)
print("bound", mapper.width, mapper.height, mapper.tilegrid is grid, grid.pixel_shader is mapper)
print(mapper[0], mapper[1], mapper[1, 0])
mapper[1] = [3]
print(mapper[1], mapper[0])
mapper[0, 0] = [2, 2, 2]
print(mapper[0])

def fails(label, f):
    try:
        f()
        print(label, "no error")
    except Exception as e:
        print(label, type(e).__name__ + ":", e)

def store(index, value):
    mapper[index] = value

fails("value 4", lambda: store(1, [4]))
fails("negative value", lambda: store(1, [-1]))
fails("four values", lambda: store(1, [0, 1, 2, 3]))
fails("not an int", lambda: store(1, [1.5]))
fails("not a list", lambda: store(1, (1, 2)))
fails("cell 2", lambda: mapper[2])
fails("cell (0, 1)", lambda: mapper[0, 1])
fails("negative cell", lambda: mapper[-1])
fails("slice", lambda: mapper[0:1])
# Items before a bad one are stored.
fails("second item bad", lambda: store(1, [0, 9]))
print(mapper[1])
fails("second grid", lambda: displayio.TileGrid(bitmap, pixel_shader=mapper))
other = displayio.TileGrid(bitmap, pixel_shader=palette)
def reshade():
    other.pixel_shader = mapper
fails("shader of a second grid", reshade)
print("other keeps its palette", other.pixel_shader is palette)

converter = displayio.ColorConverter()
colours = tilepalettemapper.TilePaletteMapper(converter, 2)
displayio.TileGrid(displayio.Bitmap(1, 1, 2), pixel_shader=colours, width=3, height=2)
print("converter mapping starts at", colours[5], colours.width, colours.height)
colours[5] = [0xFFFFFF, 0x123456]
print(colours[2, 1])
def store_colour(value):
    colours[0] = value
fails("above 0xFFFFFF", lambda: store_colour([0x1000000]))
fails("unsupported shader", lambda: tilepalettemapper.TilePaletteMapper(bitmap, 2))
