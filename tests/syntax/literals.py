# Literals as the lexer reads them: numbers in every base with underscores,
# string prefixes, escapes, implicit concatenation across lines, triple
# quotes, line continuation, and f-strings with conversions, format
# specs, self-documenting fields and doubled braces.

print(0x1F, 0X1f, 0o17, 0O17, 0b101, 0B101, 1_000_000, 0xdead_beef, 0b1_0, 00, 0)
print(1e3, 1E-2, .5, 5., 1_0.5, 2.5e+1, 0x1e5)
print(1j * 1j == -1, type(2j).__name__, 10 ** 20, -2 ** 63, 0xFFFFFFFFFFFFFFFF)

print(r"\n", r'\'', len(r"\""), rb"\x00", br"\t", b"ab\x00\n", bytes(b"\xff"))
print("\x41\u00e9\101\0", "\a\b\f\v\t\r".encode(), "\q\w", "tab\there")
print('it''s', "a" "b" 'c', "new\
line", u"unicode prefix")
print("""tri
ple""", '''x'y''', """quote " and '' inside""", '''end with quote"''')
joined = ("first "
          "second "
          'third')
print(joined)
total = 1 + \
    2 + \
    3
print(total)
print("é".encode(), "\U0001F600".encode())
print(b"a" b"b", type(b"").__name__, b"\u1234")

x = 42
name = "tav"
d = {"k": [1, 2, 3]}
print(f"x={x}", f"{x!r:>6}|", f"{name!s}", f"{name!r}", f"{x:08b}", f"{x:#x}")
print(f"{x=}", f"{name=!r}", f"{x+1=}", f"{x:5}|", f"{name:^7}|")
print(f"{{literal}} {x}", f"{{{x}}}", f"{d['k'][1:3]}", f"{d['k'][0]}")
print(f"{[i for i in range(3)]}", f"{'nested'}", f"{3.14159:.2f}", f"{'a' 'b'}")
print(f"a" "b" f"{x}" "c", "plain" f"{name}")
print(f'''tri {x}
ple''', rf"\n{x}", fr"{x}\t")
print(f"{x!r}{x!s}", f"{d}", f"{x}{x}{x}", f"", f"no fields")
print(f"{x if x > 40 else 0}", f"{name.upper()}", f"{len(name) * 2}")
print(f"{'quoted'!r}", f"{ {'a': 1}['a'] }")

# Source text forms: CR LF and lone CR line ends, no newline at the end, empty
# sources, comment-only sources, newlines inside brackets, blank and comment
# lines at any indentation, backslash continuation.
exec("x = 1\r\ny = 2\rprint('line ends', x + y)")
exec("")
exec("\n\n")
exec("# only a comment")
exec("print('no newline at the end')")
exec("x = [1,\n   2,\n      3]\nprint(x)")
exec("s = ('ab'\n 'cd')\nprint(s)")
exec("if True:\n    pass\n# comment at column 1\n  \n    print('blank and comment lines vanish')\n")
exec("print(1 \\\n + 2)")
print(eval("1 +\\\n 2"), eval("[1,\n2]"), eval("'single' 'line'"))
exec("x\u00e9 = 3\nprint('non-ASCII name', x\u00e9)")

# More f-string fields: subscripts with quotes, conversions with specs, nested
# brackets and braces, percent and grouping specs, multi-line fields.
d = {"k": "v", "n": 3}
x = 0.25
a, b = 1, 2
print(f"{d['k']!r:>10}|", f"{[1, 2][0]:03}", f"{ {1: 2}[1] }", f"{a}{{}}{b}", f"{x:.1%}")
print(f"{a!s}{b!r}", f"{'a' + 'b'!r}", f"{a, b}", f"{(a, b)}", f"{d['n'] * 2:>{3}}" if False else "")
print(f"{a:b}{b:o}", f"{255:X}", f"{-3:+d}", f"{1234567:,}", f"{'x':*^5}")
print(f"{a}" f"{b}" "{}" "{{}}" f"{a}")
print(f"""{
a
}""")
print(f"{a if a else b}", f"{[i for i in 'ab']}", f"{len('{}')}")
