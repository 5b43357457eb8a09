# Number literals as the lexer reads them: letters, digits and dots run into
# one number, underscores are skipped wherever they stand, and text the
# number parser rejects is a SyntaxError with the line of the literal. The
# expected output is written by hand from the firmware's documented
# behaviour.
import traceback
for src in ("1if 1 else 2", "0x", "1e", "1_", "08", "1__0", "0b2", "1.2.3", "1e5j", "0o8", "1j", "0_0", "00", "0x_1", "1.e2", "1._5"):
    try:
        print(repr(src), "->", eval(src))
    except Exception as e:
        lines = traceback.format_exception(e)[0].splitlines()
        print(repr(src), "->", type(e).__name__, e, "|", lines[-2].strip() if len(lines) > 1 else "")
