# Keys whose __hash__ or __eq__ change the dict or set they are being looked
# up in: the lookup answers from the current contents or raises, never reads
# a table that has gone. Keys of the firmware's tables keep no hash, so a
# comparison may meet every colliding key and "grow" recurses until the
# depth check raises RuntimeError, where CPython compares only equal hashes;
# either outcome passes, a crash does not.
class K:
    def __init__(self, target, mode):
        self.target = target
        self.mode = mode

    def __hash__(self):
        if self.mode == "clear":
            self.target.clear()
        return 1

    def __eq__(self, other):
        if self.mode == "grow" and len(self.target) < 200:
            if isinstance(self.target, dict):
                self.target[len(self.target) + 1000] = 0
            else:
                self.target.add(len(self.target) + 1000)
        return False


for make in (dict, set):
    for mode in ("clear", "grow"):
        c = make()
        try:
            for i in range(60):
                k = K(c, mode)
                if make is dict:
                    c[k] = i
                    c.get(k)
                    k in c
                else:
                    c.add(k)
                    k in c
            outcome = "ok"
        except RuntimeError as e:
            outcome = "RuntimeError"
        print(make.__name__, mode, outcome in ("ok", "RuntimeError"))
d = {K(None, "none"): 1, 2: 3}
print(len(d), 2 in d, d[2])
