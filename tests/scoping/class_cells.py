# The __class__ cell of methods: zero-argument super() in methods, class
# methods, __new__ and __init__ of built-in bases, through several levels,
# a direct __class__ reference, and nested classes.

class A:
    def who(self): return "A"
    @classmethod
    def make(cls): return "A.make for " + cls.__name__
    def cls_ref(self): return __class__.__name__
class B(A):
    def who(self): return "B>" + super().who()
    @classmethod
    def make(cls): return "B>" + super().make()
    def later(self):
        f = lambda: super(B, self).who()
        return f()
class C(B):
    def who(self): return "C>" + super().who()
print(C().who(), C.make(), C().later(), C().cls_ref())
class L(list):
    def __init__(self, *a):
        super().__init__(*a)
        self.extra = len(self)
l = L([1, 2, 3])
print(l.extra, l, len(l), l[1])
class D(dict):
    def __getitem__(self, k):
        return super().__getitem__(k) * 2
d = D(a=2)
print(d["a"], d.get("a"))
class N:
    def __new__(cls, v):
        inst = super().__new__(cls)
        inst.v = v
        return inst
print(N(5).v)
class E(Exception):
    def __init__(self, msg):
        super().__init__("E: " + msg)
print(E("x").args)
class Outer:
    class Inner:
        def f(self): return __class__.__name__
print(Outer.Inner().f())
