# Assigning to an attribute of builtins makes a name visible everywhere;
# deleting it removes it again.
import builtins

builtins.shared_value = 5
print(shared_value)


def read():
    return shared_value


print(read())
del builtins.shared_value
try:
    print(shared_value)
except NameError:
    print("NameError")
builtins.print("through the module")
