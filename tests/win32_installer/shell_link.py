"""A small reader of Windows shortcut (.lnk) files, enough to check what the
setup program made: the target path, the working folder, the icon and the
System.AppUserModel.ID property. Follows the published Shell Link binary
layout; anything it does not know it skips by its size."""

import struct
import uuid

HEADER_SIZE = 0x4C
LINK_CLSID = uuid.UUID("00021401-0000-0000-c000-000000000046")

HAS_ID_LIST = 0x1
HAS_LINK_INFO = 0x2
STRING_FLAGS = (("name", 0x4), ("relative_path", 0x8), ("working_dir", 0x10), ("arguments", 0x20),
                ("icon_location", 0x40))
IS_UNICODE = 0x80

PROPERTY_STORE_BLOCK = 0xA0000009
APP_USER_MODEL_FORMAT = uuid.UUID("9f4c2855-9f79-4b39-a8d0-e1d42de1d5f3")
APP_USER_MODEL_ID = 5
VT_LPWSTR = 0x1F


class ShellLinkError(ValueError):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, size):
        if size < 0 or self.at + size > len(self.data):
            raise ShellLinkError("truncated at offset %d" % self.at)
        chunk = self.data[self.at:self.at + size]
        self.at += size
        return chunk

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]


def _c_string(data, offset, wide):
    if offset <= 0 or offset >= len(data):
        return None
    if wide:
        end = offset
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        return data[offset:end].decode("utf-16-le")
    end = data.find(b"\0", offset)
    return data[offset:end if end >= 0 else len(data)].decode("latin-1")


def _link_info(block):
    """The local base path of a LinkInfo structure, the Unicode form when present."""
    header_size, flags, _volume, local_base, _network, _suffix = struct.unpack_from("<IIIIII", block, 4)
    if not flags & 0x1:
        return None
    if header_size >= 0x24:
        local_base_unicode = struct.unpack_from("<I", block, 28)[0]
        if local_base_unicode:
            return _c_string(block, local_base_unicode, wide=True)
    return _c_string(block, local_base, wide=False)


def _property_store(block):
    """(format id, property id) -> value for the string values of a serialized property store."""
    values = {}
    at = 0
    while at + 4 <= len(block):
        storage_size = struct.unpack_from("<I", block, at)[0]
        if storage_size == 0:
            break
        if storage_size < 24 or at + storage_size > len(block):
            raise ShellLinkError("bad property storage size")
        version = block[at + 4:at + 8]
        if version != b"1SPS":
            raise ShellLinkError("bad property storage version")
        format_id = uuid.UUID(bytes_le=bytes(block[at + 8:at + 24]))
        value_at = at + 24
        end = at + storage_size
        while value_at + 4 <= end:
            value_size = struct.unpack_from("<I", block, value_at)[0]
            if value_size == 0:
                break
            if value_size < 13 or value_at + value_size > end:
                raise ShellLinkError("bad property value size")
            # Named properties (the format id of string names) are skipped.
            prop_id = struct.unpack_from("<I", block, value_at + 4)[0]
            vtype = struct.unpack_from("<H", block, value_at + 9)[0]
            if vtype == VT_LPWSTR:
                length = struct.unpack_from("<I", block, value_at + 13)[0]
                raw = bytes(block[value_at + 17:value_at + 17 + 2 * length])
                values[(format_id, prop_id)] = raw.decode("utf-16-le").rstrip("\0")
            value_at += value_size
        at = end
    return values


def read_shell_link(data):
    """A dict: target, name, relative_path, working_dir, arguments,
    icon_location, icon_index, properties."""
    r = Reader(data)
    if r.u32() != HEADER_SIZE:
        raise ShellLinkError("not a shell link: header size")
    if uuid.UUID(bytes_le=bytes(r.take(16))) != LINK_CLSID:
        raise ShellLinkError("not a shell link: class id")
    flags = r.u32()
    r.take(4 + 8 * 3 + 4)  # attributes, times, file size
    icon_index = struct.unpack("<i", r.take(4))[0]
    r.take(4 + 2 + 10)  # show command, hot key, reserved
    link = {"target": None, "icon_index": icon_index, "properties": {}}
    if flags & HAS_ID_LIST:
        r.take(r.u16())
    if flags & HAS_LINK_INFO:
        size = r.u32()
        r.at -= 4
        link["target"] = _link_info(r.take(size))
    wide = bool(flags & IS_UNICODE)
    for name, bit in STRING_FLAGS:
        link[name] = None
        if flags & bit:
            count = r.u16()
            text = r.take(count * 2).decode("utf-16-le") if wide else r.take(count).decode("latin-1")
            link[name] = text.rstrip("\0")  # Wine counts the terminating null
    while r.at + 4 <= len(data):
        size = r.u32()
        if size < 4:
            break  # the terminal block
        r.at -= 4
        block = r.take(size)
        if struct.unpack_from("<I", block, 4)[0] == PROPERTY_STORE_BLOCK:
            link["properties"].update(_property_store(block[8:]))
    return link


def app_user_model_id(link):
    return link["properties"].get((APP_USER_MODEL_FORMAT, APP_USER_MODEL_ID))
