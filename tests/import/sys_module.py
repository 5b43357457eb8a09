# The sys module's firmware values; the expected output is written from the
# firmware's documented behaviour.
import sys

print(sys.implementation.name, sys.platform, sys.byteorder)
print(sys.maxsize, type(sys.maxsize).__name__)
print(sys.version_info, sys.implementation._oxy)
print("3.4.0; Tavrix " in sys.version)
print(sys.stdout, sys.stderr, sys.stdin)
print(sys.path)
sys.path = ["/lib"]
print(sys.path)
try:
    sys.argv = []
except AttributeError as e:
    print("AttributeError:", e)
try:
    sys.stdin.write("x")
except OSError as e:
    print("OSError", e.args[0])
print(sys.modules is sys.modules, "sys" in sys.modules)
