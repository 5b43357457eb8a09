# A long chain of causes prints without overflowing: the report cuts a
# chain that does not fit the stack and still ends with the last exception.
# The depth that fits depends on the CPU's frame sizes: on the 32-bit PC the
# report stops after about 210 links; the Cortex-M4's smaller frames print
# all 250, and the text (about 40 KB) still fits the board's heap.
import io
import traceback

err = None
for i in range(250):
    try:
        raise ValueError(i) from err
    except ValueError as x:
        err = x
out = io.StringIO()
traceback.print_exception(err, file=out)
text = out.getvalue()
print("cause chain", text.count("direct cause") > 10, text.endswith("ValueError: 249\n"))
