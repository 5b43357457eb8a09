# The % operator and str.format where the firmware prints what standard
# Python prints (values exact in single precision).

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)

# % conversions, flags, width and precision.
print("%5.1f|%-4d|%x" % (3.14159, 7, 255))
print("%d %i %u" % (1, -2, 3), "%d" % 2.75, "%d" % True, "%s" % None)
print("%x %X %#x %#X %o %#o" % (255, 255, 255, 255, 8, 8))
print("[%5d] [%-5d] [%05d] [%+d] [% d] [%+5d] [%-+5d] [%05x]" % (42, 42, -42, 42, 42, 42, 42, 255))
print("[%.3d] [%8.3d] [%s] [%.2s] [%5s] [%-5s|] [%r] [%5.1s]" % (7, 7, "abc", "abc", "ab", "ab", "a'b", "xyz"))
print("[%c] [%c] [%c] [%3c] [%-3c]" % ("a", 97, 233, "z", "é"))
print("[%*d] [%-*d] [%.*f] [%*.*f]" % (5, 1, 5, 1, 2, 0.5, 7, 3, 0.25))
print("%e %E %g %G %f %F" % (1.5, 1.5, 0.5, 1e-10, 0.125, 2.0))
print("%08.3f %-8.2f| %+.1f %.0f" % (-1.5, 2.25, 3.0, 0.5))
print("%% %s%%" % "x", "%(a)s-%(b)d" % {"a": "A", "b": 2}, "%s" % {"k": 1}, "%s" % ((1, 2),))
print("%s %r" % (b"ab", b"ab"), b"%s-%d-%c" % (b"xy", 5, 65), b"%r" % b"q", b"%x" % 255)
print("%s" % [1, "a"], "%r" % "é", "%s" % 1.5, "ab" % ())
show("needs more", lambda: "%s %s" % ("a",))
show("unconverted", lambda: "%s" % ("a", "b"))
show("bad char", lambda: "%y" % 1)
show("incomplete", lambda: "abc%" % ())
show("incomplete after flags", lambda: "%-5" % 1)
show("needs dict", lambda: "%(a)s" % 1)
show("incomplete key", lambda: "%(a" % {"a": 1})
show("missing key", lambda: "%(b)s" % {"a": 1})
show("%c bad", lambda: "%c" % "ab")

# str.format: fields, numbering, conversions.
print("{}-{}".format(1, "a"), "{1}{0}{1}".format("x", "y"), "{a}{b}".format(a=1, b=[2]))
print("{{}} {{{}}} }}{{".format(5), "{!r}".format("q"), "{!s:>4}".format("q"), "{0!r:^7}".format("é"))
print("{:>6}|{:<6}|{:^6}|{:*^7}|{:-<4}|".format("ab", "ab", "ab", "ab", "ab"))
print("{:.2}|{:5.1}|{:s}|{}".format("abcdef", "xyz", "s", None))
print("{:06.2f} {:+d} {: d} {:d} {:5d} {:<5d}| {:^5d}| {:=+6d}".format(-1.5, 3, 3, -3, 42, 42, 42, 42))
print("{:,} {:_} {:,d} {:08,}".format(1234567, 1234567, -1000, 1234))
print("{:x} {:X} {:#x} {:b} {:#b} {:o} {:#o} {:c} {:#06x}".format(255, 255, 255, 5, 5, 8, 8, 97, 255))
print("{:e} {:.2e} {:f} {:.1f} {:g} {:%} {:.1%} {:5.1f}|".format(1.5, 1.5, 0.5, 0.25, 0.5, 0.25, 0.5, 2.0))
print("{:f} {:.2f} {:e} {:g} {}".format(3, 2, 1, 7, True), "{:d}".format(True), "{:>5}".format(True))
print("{:{}}|{:{w}.{p}f}|{:>{}}".format("a", 4, 1.5, "b", 3, w=6, p=2))
print("{0:{1}}|".format(7, 5), "{:{}{}}".format(3, ">", 4), "{:03}".format(7), "{:<05}".format(7))
print("{:10}|{:<10}|{:>5}|".format(12, 12, "x"), "{0}{0}".format("r"), "{:}".format(5))
show("switch auto->manual", lambda: "{}{1}".format(1, 2))
show("switch manual->auto", lambda: "{0}{}".format(1, 2))
show("index", lambda: "{5}".format(1))
show("auto index", lambda: "{}{}".format(1))
show("keyword", lambda: "{nope}".format(a=1))
show("lone close", lambda: "a}b".format())
show("unclosed", lambda: "a{b".format())
show("conversion", lambda: "{!x}".format(1))
show("after conversion", lambda: "{!rx}".format(1))
show("spec", lambda: "{:5q}".format(1))
show("str sign", lambda: "{:+}".format("a"))
show("str =", lambda: "{:=5}".format("a"))
show("str code", lambda: "{:d}".format("a"))
show("int code", lambda: "{:s}".format(1))
show("float code", lambda: "{:x}".format(1.5))
show("c sign", lambda: "{:+c}".format(65))

# f-strings reach the same formatter.
x, name = 5, "é"
print(f"{x}|{x!r:>3}|{name:^5}|{x:0{x}d}|{{x}}|{x * 2:#x}|{name!r}")
