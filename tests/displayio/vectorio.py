# Vector shapes as programs see them: members, properties and every error
# their checks raise. The module is the firmware's own, so the expected
# output is written by hand from the firmware's documented behaviour.
import displayio
import vectorio


def attempt(what, f):
    try:
        print(what, f())
    except Exception as e:
        print(what, type(e).__name__, e)


def assign(target, name, value):
    setattr(target, name, value)


p = displayio.Palette(4)
c = displayio.ColorConverter()
b = displayio.Bitmap(2, 2, 2)

# Every message the constructors and setters raise, one case per row.
errors = (
    ("positional", lambda: vectorio.Circle(p, radius=3)),
    ("radius0", lambda: vectorio.Circle(pixel_shader=p, radius=0)),
    ("radius_big", lambda: vectorio.Circle(pixel_shader=p, radius=65536)),
    ("width0", lambda: vectorio.Rectangle(pixel_shader=p, width=0, height=2)),
    ("height0", lambda: vectorio.Rectangle(pixel_shader=p, width=2, height=0)),
    ("shader", lambda: vectorio.Circle(pixel_shader=b, radius=3)),
    ("noshader", lambda: vectorio.Rectangle(width=2, height=2)),
    ("x_range", lambda: vectorio.Circle(pixel_shader=p, radius=3, x=32768)),
    ("y_range", lambda: vectorio.Rectangle(pixel_shader=p, width=1, height=1, y=-32769)),
    ("points_type", lambda: vectorio.Polygon(pixel_shader=p, points=((0, 0), (1, 0), (0, 1)))),
    ("two_points", lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, 1)])),
    ("point_type", lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), [1, 0], (0, 1)])),
    ("point_len", lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, 2, 3), (0, 1)])),
    ("point_x", lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1.5, 0), (0, 1)])),
    ("point_y", lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, "a"), (0, 1)])),
    ("point_x_range", lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (40000, 0), (0, 1)])),
    ("point_y_range", lambda: vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, 0), (0, -40000)])),
)
for name, f in errors:
    attempt(name, f)

# Circle members.
ci = vectorio.Circle(pixel_shader=p, radius=5, x=10, y=-3, color_index=2)
print(ci.radius, ci.x, ci.y, ci.location, ci.color_index, ci.hidden, ci.pixel_shader is p)
ci.radius = -3
print(ci.radius)
ci.radius = 0
print(ci.radius)
attempt("radius_set", lambda: assign(ci, "radius", 70000))
ci.radius = 2
ci.location = (1, 2)
print(ci.location, ci.x, ci.y)
attempt("location_len", lambda: assign(ci, "location", (1, 2, 3)))
attempt("location_x", lambda: assign(ci, "location", (40000, 2)))
attempt("location_y", lambda: assign(ci, "location", (1, -40000)))
attempt("x_set", lambda: assign(ci, "x", 32768))
attempt("y_set", lambda: assign(ci, "y", -32769))
attempt("shader_set", lambda: assign(ci, "pixel_shader", b))
ci.pixel_shader = c
print(ci.pixel_shader is c)
ci.hidden = True
print(ci.hidden)
ci.color_index = 65535
print(ci.color_index)
ci.color_index = 65536
print(ci.color_index)

# contains() at the identity transform.
r = vectorio.Rectangle(pixel_shader=p, width=4, height=2, x=1, y=1)
print(r.width, r.height, r.contains(1, 1), r.contains(4, 2), r.contains(5, 1), r.contains(1, 3))
attempt("contains_x", lambda: r.contains(32768, 0))
attempt("contains_y", lambda: r.contains(0, -32769))
r.width = -7
print(r.width, r.contains(7, 1), r.contains(8, 1))
r.height = 3
print(r.height, r.contains(1, 3))
ci.hidden = False
ci.location = (0, 0)
print([ci.contains(x, 0) for x in range(-3, 4)])
print([ci.contains(1, y) for y in range(-2, 3)])

# Polygon members; a failed assignment keeps the old points.
pg = vectorio.Polygon(pixel_shader=p, points=[(0, 0), (4, 0), (0, 4)], x=2)
print(pg.points, pg.x, pg.color_index)
print(pg.contains(2, 0), pg.contains(2, 3), pg.contains(5, 1), pg.contains(6, 0), pg.contains(3, 3))
attempt("points_set", lambda: assign(pg, "points", [(0, 0), (1, 1)]))
attempt("points_set", lambda: assign(pg, "points", [(0, 0), (1, 1), (2,)]))
print(pg.points)
pg.points = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
print(pg.points, pg.contains(1, 0), pg.contains(3, 0))
l = pg.points
l.append((5, 5))
print(len(pg.points))

# Shapes are layers of a group, once.
g = displayio.Group()
g.append(ci)
g.append(r)
g.append(pg)
print(len(g), g[0] is ci, g.index(pg))
attempt("twice", lambda: g.append(ci))
h = displayio.Group()
attempt("other", lambda: h.append(r))
g.remove(r)
h.append(r)
print(len(g), len(h), h[0] is r)
g[0] = vectorio.Circle(pixel_shader=p, radius=1)
g.append(ci)
print(g[-1] is ci)

# Under a scaled group a shape moves but keeps its size.
s = displayio.Group(scale=2)
sr = vectorio.Rectangle(pixel_shader=p, width=2, height=1, x=3)
s.append(sr)
print(sr.contains(5, 0), sr.contains(6, 0), sr.contains(7, 0), sr.contains(8, 0))


# Subclasses keep the shape's members and can join groups.
class Dot(vectorio.Circle):
    def grow(self):
        self.radius += 1


d = Dot(pixel_shader=p, radius=1)
d.grow()
print(d.radius, d.contains(2, 0), d.contains(3, 0))
s.append(d)
print(len(s))
