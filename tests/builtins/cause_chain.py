# A long chain of causes prints without overflowing: the report cuts a
# chain that does not fit the stack and still ends with the last exception.
import io
import traceback

err = None
for i in range(400):
    try:
        raise ValueError(i) from err
    except ValueError as x:
        err = x
out = io.StringIO()
traceback.print_exception(err, file=out)
text = out.getvalue()
print("cause chain", text.count("direct cause") > 10, text.endswith("ValueError: 399\n"))
