# Expected output written from the firmware's documented behaviour: the
# reader skips commas and colons without checking them, takes any scalar as
# a dictionary key, closes a container with either bracket and accepts
# control characters inside strings; it refuses NUL bytes, invalid UTF-8,
# lone surrogates and escapes without four hexadecimal digits; dumps writes
# non-ASCII text as it is; its own message texts; load stops right after the
# first complete value; too deep or self-containing objects raise
# RuntimeError.
import io
import json

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

show("no separators", lambda: json.loads("[1 2]"))
show("dict no colon", lambda: json.loads('{"a" 1}'))
show("wrong bracket", lambda: json.loads("[1}"))
show("colons anywhere", lambda: json.loads("[1: 2, , 3]"))
show("int key", lambda: json.loads("{1: 2}"))
show("null key", lambda: json.loads("{null: true}"))
show("container key", lambda: json.loads('{[1]: 2}'))
show("dangling key", lambda: json.loads('{"a"}'))
show("raw control", lambda: json.loads('"a\tb"'))
show("other escape", lambda: json.loads('"\\q\\/"'))
show("empty", lambda: json.loads(""))
show("open", lambda: json.loads("["))
show("trailing", lambda: json.loads("[1] x"))
show("trailing space kinds", lambda: json.loads("[1] \v\f\r\n\t "))
show("control outside", lambda: json.loads("[\x01]"))
show("nul outside", lambda: json.loads(b"[1,\x00 2]"))
show("nul first", lambda: json.loads(b"\x00[1]"))
show("nul in string", lambda: json.loads(b'"a\x00b"'))
show("escaped nul", lambda: json.loads('"a\\u0000b"'))
show("invalid utf-8", lambda: json.loads(b'"\xff"'))
show("cut utf-8", lambda: json.loads(b'"\xc3"'))
show("valid utf-8", lambda: json.loads(b'"\xc3\xa9"'))
show("lone high", lambda: json.loads('"\\ud800"'))
show("lone low", lambda: json.loads('"\\udc00x"'))
show("high then text", lambda: json.loads('"\\ud800\\u0041"'))
show("pair", lambda: json.loads('"\\ud800\\udc00"'))
show("short escape", lambda: json.loads('"\\u12"'))
show("bad hex", lambda: json.loads('"\\u00zz"'))
show("bad number", lambda: json.loads("[1.2.3]"))
show("lone minus", lambda: json.loads("-"))
show("exponent only", lambda: json.loads("1e"))
show("unicode out", lambda: json.dumps(["caf\u00e9", "\u20ac"]))
show("tuple key", lambda: json.dumps({(1, 2): 3}))
show("float out", lambda: json.dumps([1.0, 0.1, 1e20]))
show("type error", lambda: json.dumps({"k": b"x"}))
show("set error", lambda: json.dumps({1, 2}))
show("separators count", lambda: json.dumps([1], separators=(",",)))
show("separators type", lambda: json.dumps([1], separators=(1, 2)))
show("separators positional", lambda: json.dumps([1], (",", ":")))
show("loads non-buffer", lambda: json.loads(5))

loop = []
loop.append(loop)
show("self-containing", lambda: json.dumps(loop))
deep = []
for _ in range(2000):
    deep = [deep]
show("too deep", lambda: json.dumps(deep))
show("deep input", lambda: len(json.loads("[" * 1000 + "]" * 1000)))

s = io.StringIO("[1] x")
show("load first value", lambda: json.load(s))
show("rest of stream", lambda: s.read())
s = io.BytesIO(b'{"a": [1, 2]}  {"b": 3}')
show("load bytes stream", lambda: json.load(s))
show("load second", lambda: json.load(s))
show("load at end", lambda: json.load(io.StringIO("")))
show("load scalar", lambda: json.load(io.StringIO("42 43")))
out = io.StringIO()
json.dump({"k": [1, "two"]}, out, separators=(",", ":"))
show("dump", lambda: out.getvalue())
out = io.StringIO()
show("dump error", lambda: json.dump([1, 2, {3}], out))
show("written before error", lambda: out.getvalue())
show("dump no stream", lambda: json.dump([1], 5))

class Chunks:
    # readinto delivering the text a few bytes at a time.
    def __init__(self, data, step):
        self.data = data
        self.step = step
    def readinto(self, buf):
        n = min(len(buf), len(self.data), self.step)
        buf[0:n] = self.data[:n]
        self.data = self.data[n:]
        return n

show("readinto chunks", lambda: json.load(Chunks(b'["long text beyond one chunk of input", [1, 2, 3], "\xc3\xa9"]', 5)))
show("readinto big chunk", lambda: json.load(Chunks(b"[1] junk", 64)))

class Sulky:
    def readinto(self, buf):
        return None

class Liar:
    def readinto(self, buf):
        return 1000

show("readinto none", lambda: json.load(Sulky()))
show("readinto too many", lambda: json.load(Liar()))
show("no readinto", lambda: json.load(object()))
show("loads memoryview", lambda: json.loads(memoryview(b"[true]")))
