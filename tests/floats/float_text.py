# Floats are single precision with 30 bits kept in the object word, so this
# .exp is hand-written from the firmware's documented behaviour (CPython's
# doubles print more digits): repr is the shortest text that reads back to
# the same float, at most 9 significant digits, exponent form from 1e16 on.
print(repr(0.1), repr(1.0), repr(1e16), repr(1e15), repr(1e-5), repr(0.0001), repr(-0.0))
print(repr(float("inf")), repr(float("nan")), repr(float("-inf")), str(1.5), str(-2.25), 1 / 3)
print(1 / 3 == float(repr(1 / 3)), 2 / 3 == float(repr(2 / 3)), 0.1 + 0.2, 100.0, 123456.0)
print(float(" 1_0.5e1 "), float("-inf"), float("Infinity"), float("NAN"), float("-nan"), float("-0"))
print(float("1e200"), float("-1e200"), float("1e-200"), float("-1e-200"), float("1e38"), float("1e39"))
print(float("9e99999999999"), float("9e-99999999999"), float("0e999"), float(".5"), float("5."), float(b"2.5"))
for text in ["1e", "", " ", "1.2.3", "e5", "--1", "1e+", "infx", "0x10", "1_e5j"]:
    try:
        print(float(text))
    except ValueError as e:
        print("ValueError", repr(text), e)
print("%.40f" % 0.5)
print("%.3f %.0f %.2e %.3g %g %G %e %E" % (3.14159, 2.5, 12345.678, 0.000123456, 1e-10, 1e20, 0.0, -1.5))
print("%10.2f|%-10.2f|%+.1f|% .1f|%010.3f" % (3.14159, 2.5, 1.0, 1.0, -3.5))
print("{:.2f} {:8.3f} {:e} {:g} {:%} {:.1%} {:+} {:>8}".format(1.005, 2.0, 3.0, 4.0, 0.25, 0.5, 1.5, 0.5))
print("%.99f" % 0.5 == "0." + "5" + "0" * 98, len("%.200f" % 1e30), len("{:.100f}".format(1.0)))
print("%f %e %g" % (float("inf"), float("-inf"), float("nan")), "{:F} {:E}".format(float("inf"), float("nan")))
print(round(2.5), round(3.5), round(-2.5), round(1.25, 1), round(2.675, 2), round(1e20) == int(1e20), round(5.0, -1))
