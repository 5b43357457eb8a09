# Float arithmetic, hashes, complex numbers and the math module in single
# precision. The .exp is hand-written from the firmware's documented
# behaviour: 30-bit floats printed with at most 9 digits, single-precision
# library functions, and the firmware's own messages.
import math

print(-7.5 // 2, -7.5 % 2, 7.5 % -2, 0.0 % -1.0, divmod(7.5, 2), divmod(-7.5, 2), 7 / 2, -7 // 2.0)
print(2 ** -1, 2.0 ** 10, (-8.0) ** 2, 4 ** 0.5, 1.5 * 2, 3 - 0.5, 1e30 * 1e30, -1e30 * 1e30)
print(type((-8.0) ** (1 / 3)).__name__, 0.1 < 0.2, 1.0 == 1, 2 > 1.5, float("nan") == float("nan"), float("nan") != float("nan"))
for f in [lambda: 1.0 / 0, lambda: 1.0 // 0.0, lambda: 1.0 % 0, lambda: divmod(1.0, 0), lambda: 0.0 ** -1,
          lambda: 1 / 0.0]:
    try:
        f()
    except ZeroDivisionError as e:
        print("ZeroDivisionError", e)
print(hash(1.0) == hash(1), hash(-3.0) == hash(-3), hash(2.0**31) == hash(2**31), hash(2.0**40) == hash(2**40))
print(hash(1e30) == hash(int(1e30)), hash(-2.0**31) == hash(-2**31), hash(float("inf")) == hash(float("inf")))
print(type(hash(float("nan"))).__name__, type(hash(float("-inf"))).__name__, {2.0**40: "a"}[2**40], {2**31: "b"}[2.0**31])
print(abs(-0.0), abs(-2.5), -(0.0), +1.5, bool(0.0), bool(-0.0), bool(0.1), int(-0.9), float(2**100) > 1e30)
print(complex("1+2j"), complex("j"), complex(1, 2j), complex(), complex(2), complex("-1.5-0.5j"), 3j, -2j, 1 + 0j)
print(2j ** 0, 0j ** 2, (1 + 2j) * (3 - 1j), (1 + 2j) / (1 - 1j), (4 + 2j) / 2, 2j / 1j, abs(3 + 4j))
print((1 + 2j).real, (1 + 2j).imag, (1 + 2j) == complex(1, 2), (1 + 0j) == 1, -(1 + 2j), (1j) ** 2)
for f in [lambda: 0j ** -1, lambda: 0j ** 1j, lambda: (1 + 1j) / 0, lambda: (1 + 1j) // 2, lambda: 1j < 2j,
          lambda: complex("1+"), lambda: complex([])]:
    try:
        print(f())
    except (ZeroDivisionError, TypeError, ValueError) as e:
        print(type(e).__name__, e)
print(math.sqrt(2), math.sqrt(-0.0), math.pi, math.e, math.exp(1), math.log(math.e), math.log(8, 2), math.log(100, 10))
print(math.cos(0), math.sin(0), math.tan(0), math.acos(1), math.asin(0), math.atan(1) * 4, math.atan2(1, 1), math.atan2(-0.0, -1))
print(math.ceil(1.2), math.floor(-1.2), math.trunc(-2.7), math.ceil(-0.5), type(math.floor(2.5)).__name__, math.floor(1e20) == int(1e20))
print(math.copysign(3, -0.0), math.fabs(-2), math.fmod(7, -3), math.fmod(-7, 3), math.frexp(8.0), math.ldexp(0.5, 4), math.modf(-2.5))
print(math.isfinite(1.0), math.isinf(float("-inf")), math.isnan(float("nan")), math.radians(180), math.degrees(math.pi), math.pow(2, 0.5))
print(math.sqrt(float("inf")), math.exp(1000), math.exp(-1000), math.isnan(math.acos(2)), math.log(float("inf")))
for f in [lambda: math.sqrt(-1), lambda: math.log(0), lambda: math.log(-1), lambda: math.log(1, 1), lambda: math.log(2, 0),
          lambda: math.log(2, -2), lambda: math.ceil(float("inf")), lambda: math.floor(float("nan")), lambda: math.sqrt("x")]:
    try:
        print(f())
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__, e)
