# Every producer of bytes gives an object that equals, hashes like and is
# found as a dict key like a literal with the same bytes.
import io
import struct

literal = b'\xff\xff\xff\xfe'
made = [
    ('struct.pack', struct.pack('>i', -2)),
    ('struct.pack native', struct.pack('<I', 0xfeffffff)),
    ('slice', (b'\x00' + literal)[1:]),
    ('join', b''.join([b'\xff\xff', b'\xff\xfe'])),
    ('fromhex', bytes.fromhex('fffffffe')),
    ('BytesIO', io.BytesIO(literal).getvalue()),
    ('to_bytes', (0xfffffffe).to_bytes(4, 'big')),
    ('replace', b'\xff\xff\xff\x00'.replace(b'\x00', b'\xfe')),
    ('repeat', b'\xff' * 3 + b'\xfe'),
    ('bytes(bytes)', bytes(struct.pack('>i', -2))),
]
table = {literal: 'found'}
for name, b in made:
    print(name, b == literal, literal == b, hash(b) == hash(literal), table.get(b))

# Packed results compare with each other, not only with literals.
print(struct.pack('>H', 513) == struct.pack('<H', 258))
print(struct.pack('>H', 513) != struct.pack('>H', 514))
print(len({struct.pack('B', i % 3) for i in range(9)}))

# bytes(n) stays zeros with the zeros' hash.
print(bytes(3) == b'\x00\x00\x00', hash(bytes(3)) == hash(b'\x00\x00\x00'))
