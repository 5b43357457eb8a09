# Tile grids and groups as programs see them: members, properties and every
# error their checks raise. The module is the firmware's own, so the
# expected output is written by hand from the firmware's documented
# behaviour.
import displayio


def attempt(what, f):
    try:
        print(what, f())
    except Exception as e:
        print(what, type(e).__name__, e)


def store(target, index, value):
    target[index] = value


b = displayio.Bitmap(10, 4, 4)
p = displayio.Palette(4)
c = displayio.ColorConverter()

# TileGrid construction.
attempt("bitmap", lambda: displayio.TileGrid(p, pixel_shader=p))
attempt("shader", lambda: displayio.TileGrid(b, pixel_shader=b))
attempt("noshader", lambda: displayio.TileGrid(b))
attempt("tw", lambda: displayio.TileGrid(b, pixel_shader=p, tile_width=3))
attempt("th", lambda: displayio.TileGrid(b, pixel_shader=p, tile_height=3))
t = displayio.TileGrid(b, pixel_shader=p, width=3, height=2, tile_width=5, tile_height=2, default_tile=3, x=-4, y=7)
print(t.width, t.height, t.tile_width, t.tile_height, t.x, t.y, t[0], t[5], t[2, 1], t.hidden)
print(t.flip_x, t.flip_y, t.transpose_xy, t.pixel_shader is p, t.bitmap is b)
t[1] = 2
t[0, 1] = 1
print([t[i] for i in range(6)])
attempt("cell", lambda: t[6])
attempt("cell", lambda: t[3, 0])
attempt("cell", lambda: t[0, -1])
attempt("tile", lambda: store(t, 0, 4))
attempt("slice", lambda: t[0:2])
attempt("none", lambda: store(t, 0, None))
t.pixel_shader = c
print(t.pixel_shader is c)
attempt("shader", lambda: setattr(t, "pixel_shader", 5))
attempt("newbitmap", lambda: setattr(t, "bitmap", displayio.Bitmap(10, 5, 2)))
attempt("newbitmap", lambda: setattr(t, "bitmap", 3))
t.bitmap = displayio.Bitmap(10, 4, 2)
t.flip_x = True
t.transpose_xy = True
t.hidden = True
print(t.flip_x, t.transpose_xy, t.hidden)
print(t.contains((-4, 7, 0)), t.contains((10, 10, 0)), t.contains((11, 7, 0)), t.contains((0, 11, 0)))

# Groups.
attempt("scale", lambda: displayio.Group(scale=0))
attempt("scale", lambda: displayio.Group(scale=32768))
g = displayio.Group(scale=2, x=3, y=-1)
print(g.scale, g.x, g.y, len(g), bool(g), g.hidden)
attempt("setscale", lambda: setattr(g, "scale", 0))
attempt("layer", lambda: g.append(b))
g.append(t)
attempt("twice", lambda: g.append(t))
other = displayio.Group()
attempt("twice", lambda: other.append(t))
u = displayio.TileGrid(b, pixel_shader=p)
sub = displayio.Group()
g.insert(0, sub)
g.insert(2, u)
print(len(g), g.index(sub), g.index(t), g.index(u), bool(g))
attempt("index", lambda: g.index(other))
print(g.pop() is u, len(g))
g.append(u)
g.remove(sub)
print(len(g), g[0] is t, g[-1] is u)
g[0] = sub
print(g[0] is sub, g.index(u))
other.append(t)
print("moved", len(other))
del g[0]
print(len(g))
attempt("slice", lambda: g[0:1])
attempt("pop", lambda: displayio.Group().pop())
attempt("insert", lambda: g.insert(5, displayio.Group()))
g.append(displayio.TileGrid(b, pixel_shader=p, x=9))
g.append(displayio.TileGrid(b, pixel_shader=p, x=1))
g.sort(key=lambda layer: layer.x)
print([layer.x for layer in g])
g.sort(key=lambda layer: layer.x, reverse=True)
print([layer.x for layer in g])
g.hidden = True
g.scale = 3
g.x = 5
print(g.hidden, g.scale, g.x)


class Layer(displayio.Group):
    def __init__(self):
        super().__init__(x=2)
        self.name = "mine"


mine = Layer()
g.append(mine)
print(mine.x, mine.name, g[-1] is mine)
attempt("self", lambda: displayio.Group.append(3, t))

# OnDiskBitmap arguments.
attempt("odb", lambda: displayio.OnDiskBitmap(3))
attempt("odb", lambda: displayio.OnDiskBitmap(b"x"))
