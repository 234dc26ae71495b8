"""Checks a zip archive with Python's zipfile: every CRC must match. Prints one line per entry
(name, size, method, whether its central header has a Zip64 extra field, local date and time), then extracts into
the given folder unless it is "-"."""
import struct
import sys
import zipfile


def has_zip64_extra(extra):
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        if tag == 1:
            return True
        extra = extra[4 + size:]
    return False


archive, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad is not None:
        print("BAD", bad)
        sys.exit(1)
    for info in z.infolist():
        zip64 = has_zip64_extra(info.extra)
        print(f"{info.filename}\t{info.file_size}\t{info.compress_type}\t{int(zip64)}\t{'%04d-%02d-%02d %02d:%02d:%02d' % info.date_time}")
    if target != "-":
        z.extractall(target)
print("OK")
