# sys.exit ends the program with its status; output before it stays.
import sys

print("before")
sys.exit(3)
print("never")
