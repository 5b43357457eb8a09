# json: dumps and loads where the firmware and standard Python agree.
import json

print(json.dumps({"a": [1, 2.5, None, True]}))
print(json.dumps({"a": [1, 2.5, None, True]}, separators=(",", ":")))
print(json.dumps([]), json.dumps({}), json.dumps([[], [{}]]), json.dumps((1, (2,))))
print(json.dumps(None), json.dumps(False), json.dumps(-7), json.dumps(0.5), json.dumps(2**70))
print(json.dumps("plain"), json.dumps('q"b\\s'), json.dumps("\n\r\t\x01\x1f"), json.dumps(""))
print(json.dumps({1: 2}), json.dumps({"k": {"n": [None]}}, separators=(";", "=")))
print(json.dumps([1, 2], separators=("|", "")), json.dumps(["x"], separators=[",", ":"]))

for text in [' [1, 2.0, -3e2, "a\\u00e9"] ', "7", "-0", "1.5", "1e3", "-2.5E-2", '"x"', "null",
             "true", "false", "[]", "{}", '{"a": {"b": [1, {"c": null}]}}', "123456789012345678901234567890",
             '"\\b\\f\\n\\r\\t\\"\\\\\\/"', '"\\u0041\\u00e9\\u20ac"', '"\\ud83d\\ude00"', '\n\t [ 1 ] \r\n',
             '["caf\xc3\xa9"]', '{"a": 1, "a": 2}', "[[[[[]]]]]"]:
    print(repr(text), "->", repr(json.loads(text)))

print(json.loads(b'[1, "b"]'), json.loads(bytearray(b'{"k": 0}')))
for bad in ["", "[", "[1] x", "{", "]", "tru", "nul", "[1,", '"abc', "x", "[1] [2]", "+1"]:
    try:
        json.loads(bad)
        print(repr(bad), "accepted")
    except ValueError:
        print(repr(bad), "ValueError")
for bad in [b"x", {1, 2}, object(), [1, b"y"]]:
    try:
        json.dumps(bad)
    except TypeError:
        print(type(bad).__name__, "TypeError")
big = json.loads("[" + ", ".join(str(i) for i in range(500)) + "]")
print(len(big), sum(big), json.loads(json.dumps(big)) == big)
nested = json.loads("[" * 200 + "]" * 200)
depth = 0
while nested:
    nested = nested[0]
    depth += 1
print(depth)
