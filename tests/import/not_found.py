# A module that exists nowhere raises ImportError, for plain and dotted
# names, and so does a name missing from a module.
for name in ("no_such_module", "no_such_package.sub"):
    try:
        __import__(name)
    except ImportError:
        print("ImportError for", name)
try:
    from math import no_such_name
except ImportError:
    print("ImportError for a missing name")
try:
    import math.no_such_sub
except ImportError:
    print("ImportError for a missing submodule")
