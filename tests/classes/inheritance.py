# Inheritance: overriding, super() in both forms, class attributes through
# bases, and classes that derive from built-in types.


class Animal:
    sound = "..."

    def __init__(self, name):
        self.name = name

    def speak(self):
        return self.name + " says " + self.sound

    def kind(self):
        return "animal"


class Dog(Animal):
    sound = "woof"

    def kind(self):
        return "dog, an " + super().kind()


class Puppy(Dog):
    def __init__(self, name):
        super().__init__(name + " jr")
        self.age = 0

    def kind(self):
        return "puppy, a " + super(Puppy, self).kind()


p = Puppy("Rex")
print(p.speak(), p.age)
print(p.kind())
print(isinstance(p, Animal), issubclass(Puppy, Dog), Puppy.__bases__[0].__name__)


# A base's property reached through super().
class Base:
    @property
    def value(self):
        return "base value of " + self.tag


class Child(Base):
    tag = "child"

    @property
    def value(self):
        return "child sees " + super().value


print(Child().value)


# Class methods and super.
class Shape:
    @classmethod
    def make(cls):
        return cls.__name__ + " made"


class Square(Shape):
    @classmethod
    def make(cls):
        return "square: " + super().make()


print(Square.make(), Shape.make())


# Multiple inheritance without conflicts.
class Walker:
    def walk(self):
        return "walks"


class Swimmer:
    def swim(self):
        return "swims"


class Duck(Walker, Swimmer):
    pass


duck = Duck()
print(duck.walk(), duck.swim(), isinstance(duck, Swimmer))


# Built-in bases.
class Stack(list):
    def push(self, v):
        self.append(v)

    def peek(self):
        return self[-1]

    def depth(self):
        return len(self)


s = Stack([1, 2, 3])
print(len(s), s.peek(), s.depth(), s[0], list(s), 2 in s, isinstance(s, list))
print(s + [4], s == [1, 2, 3], bool(Stack()), [v * 2 for v in s])
s.push(0)
s.sort()
print(s, s.pop(), s.index(2), sorted(Stack([3, 1])), s[1:])


# super().__init__() makes the list part before __init__ goes on.
class Sized(list):
    def __init__(self, items):
        super().__init__(items)
        self.size_at_init = len(self)


print(Sized((5, 6)).size_at_init, len(Sized(())))


class Registry(dict):
    def __init__(self, **kw):
        super().__init__(**kw)
        self["created"] = True

    def names(self):
        return sorted(self.keys())


reg = Registry(a=1)
reg["b"] = 2
print(reg.names(), len(reg), reg.get("a"), "b" in reg, reg["created"])


class AppError(Exception):
    pass


class DetailedError(AppError):
    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


try:
    raise DetailedError("broken", 42)
except AppError as e:
    print(type(e).__name__, e, e.code, e.args, isinstance(e, Exception))

try:
    raise AppError
except Exception as e:
    print("caught", type(e).__name__, e.args)

errors = ()
for cls in (AppError, DetailedError, ValueError):
    try:
        if cls is DetailedError:
            raise cls("x", 1)
        raise cls("x")
    except AppError:
        errors += (cls.__name__,)
    except ValueError:
        errors += ("value error",)
print(errors)
