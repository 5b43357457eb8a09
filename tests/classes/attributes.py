# Properties, descriptors, __getattr__, __setattr__, __delattr__ and
# __set_name__.


class Temperature:
    def __init__(self, celsius):
        self._c = celsius

    @property
    def celsius(self):
        return self._c

    @celsius.setter
    def celsius(self, value):
        if value < -273:
            raise ValueError("too cold")
        self._c = value

    @celsius.deleter
    def celsius(self):
        print("deleting")
        del self._c

    @property
    def fahrenheit(self):
        return self._c * 9 // 5 + 32


t = Temperature(100)
print(t.celsius, t.fahrenheit)
t.celsius = 0
print(t.celsius, t.fahrenheit)
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e)
try:
    t.fahrenheit = 1
except AttributeError:
    print("read-only")
del t.celsius
print(hasattr(t, "_c"))


# A property made by calling property().
class Box:
    def _get(self):
        return self._v * 2

    def _set(self, v):
        self._v = v

    value = property(_get, _set)


b = Box()
b.value = 4
print(b.value, b._v)


# Descriptors.
class Typed:
    def __init__(self, kind):
        self.kind = kind

    def __set_name__(self, owner, name):
        self.name = name
        self.owner_name = owner.__name__

    def __get__(self, obj, objtype):
        return obj.__dict__.get(self.name, "unset")

    def __set__(self, obj, value):
        if not isinstance(value, self.kind):
            raise TypeError("bad type for " + self.name)
        object.__setattr__(obj, "_" + self.name, value)

    def __delete__(self, obj):
        print("delete", self.name)


class Record:
    count = Typed(int)
    label = Typed(str)


r = Record()
print(Record.__dict__["count"].name, Record.__dict__["label"].owner_name)
r.count = 3
r.label = "x"
print(r._count, r._label)
try:
    r.count = "three"
except TypeError as e:
    print(e)
del r.label


# __getattr__ is asked only for names found nowhere else.
class Lazy:
    present = "class value"

    def __init__(self):
        self.own = "instance value"

    def __getattr__(self, name):
        return "computed " + name


z = Lazy()
print(z.own, z.present, z.missing)
print(getattr(z, "other"), hasattr(z, "anything"))


# __setattr__ and __delattr__ see every store and delete.
class Logged:
    def __setattr__(self, name, value):
        print("set", name, value)
        super().__setattr__(name, value * 2)

    def __delattr__(self, name):
        print("del", name)
        object.__delattr__(self, name)


lg = Logged()
lg.a = 5
print(lg.a, lg.__dict__)
del lg.a
print(lg.__dict__)
try:
    del lg.a
except AttributeError:
    print("AttributeError")
