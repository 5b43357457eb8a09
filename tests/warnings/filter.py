# warnings.warn and warnings.simplefilter: the printed form, the three
# actions, the category checks, and __future__. The expected output is
# written by hand: warnings print on the firmware's console, not stderr.
import warnings
import __future__

warnings.warn("x")
warnings.warn("y", FutureWarning)
warnings.warn(category=FutureWarning, message="by keyword")

for category in (int, FutureWarning("y"), Exception, "Warning"):
    try:
        warnings.warn("x", category)
    except TypeError as e:
        print("TypeError:", e)
try:
    warnings.warn(5)
except TypeError:
    print("a message that is not text is a TypeError")

for action in ("default", "module", "once", "Error", ""):
    try:
        warnings.simplefilter(action)
    except ValueError as e:
        print("ValueError", repr(action), e.args)

class SensorWarning(FutureWarning):
    pass

warnings.simplefilter("error")
for category in (Warning, FutureWarning, SensorWarning):
    try:
        warnings.warn("as an error", category)
    except Warning as e:
        print("raised", type(e).__name__, e.args)

warnings.simplefilter("ignore")
warnings.warn("never shown")
warnings.warn("never shown either", SensorWarning)

warnings.simplefilter("always")
warnings.warn("100% sure, %s and %d stay as they are", SensorWarning)
warnings.warn("every call prints")
warnings.warn("every call prints")

print("annotations", __future__.annotations)
from __future__ import annotations
print("from __future__ import annotations works")
