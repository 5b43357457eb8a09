# Instance attributes read, written and deleted from the same instruction for
# objects of different layouts, members that shadow methods and class
# attributes, and properties on classes with accessors.


class A:
    kind = "A"

    def __init__(self, order):
        for name in order:
            setattr(self, name, name.upper())

    def get_x(self):
        return self.x

    def method(self):
        return "method"


def read_x(obj):
    return obj.x


objs = [A("xyz"), A("zyx"), A("yxz"), A("x"), A("abcdefghx")]
print([read_x(o) for o in objs], [o.get_x() for o in objs])

o = A("xy")
for i in range(3):
    o.x = i
    print(o.x, read_x(o))
del o.x
print(hasattr(o, "x"), o.kind)
o.kind = "mine"
print(o.kind, A.kind)
del o.kind
print(o.kind)
o.method = lambda: "member"
print(o.method())
del o.method
print(o.method())


class P:
    def __init__(self):
        self._v = 0
        self.log = []

    @property
    def v(self):
        self.log.append("get")
        return self._v

    @v.setter
    def v(self, value):
        self.log.append("set")
        self._v = value * 10


p = P()
for i in range(3):
    p.v = i
    print(p.v)
print(p.log)


class S:
    __slots_like__ = None

    def __getattr__(self, name):
        return "missing " + name


s = S()
print(s.anything, s.__slots_like__)
s.anything = 5
print(s.anything)
