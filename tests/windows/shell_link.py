"""A reader of Windows shortcut files (.lnk, the Shell Link Binary File Format): the target path
from the LinkInfo structure and the working folder and arguments from the StringData, read from
the bytes themselves rather than through the Windows shell that wrote them.

Layout: a 76-byte ShellLinkHeader whose LinkFlags say which parts follow, then in this order
the LinkTargetIDList, the LinkInfo, and the StringData strings NAME, RELATIVE_PATH,
WORKING_DIR, COMMAND_LINE_ARGUMENTS and ICON_LOCATION.
"""

import struct
from dataclasses import dataclass

HEADER_SIZE = 0x4C
LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")

HAS_LINK_TARGET_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
HAS_NAME = 0x04
HAS_RELATIVE_PATH = 0x08
HAS_WORKING_DIR = 0x10
HAS_ARGUMENTS = 0x20
HAS_ICON_LOCATION = 0x40
IS_UNICODE = 0x80

VOLUME_ID_AND_LOCAL_BASE_PATH = 0x01
# LinkInfo headers this long or longer carry the offsets of the Unicode paths.
LINK_INFO_HEADER_WITH_UNICODE = 0x24


@dataclass
class ShellLink:
    target: str
    working_folder: str
    arguments: str


def _ansi_string(data, offset, code_page):
    end = data.index(b"\0", offset)
    return data[offset:end].decode(code_page)


def _unicode_string(data, offset):
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le")


def _link_info_target(data, start, code_page):
    (_, header_size, flags, _, local_base_offset, _,
     suffix_offset) = struct.unpack_from("<7I", data, start)
    if not flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
        raise ValueError("the shortcut's target is not a local path")
    if header_size >= LINK_INFO_HEADER_WITH_UNICODE:
        unicode_base, unicode_suffix = struct.unpack_from("<2I", data, start + 0x1C)
        return (_unicode_string(data, start + unicode_base) +
                _unicode_string(data, start + unicode_suffix))
    return (_ansi_string(data, start + local_base_offset, code_page) +
            _ansi_string(data, start + suffix_offset, code_page))


def read_shell_link(path, code_page="gbk"):
    """Reads the shortcut at path. ANSI strings are decoded with code_page, the ANSI code page of
    the Windows that wrote the file (936 on a Chinese Windows)."""
    with open(path, "rb") as file:
        data = file.read()
    if len(data) < HEADER_SIZE or struct.unpack_from("<I", data)[0] != HEADER_SIZE or \
            data[4:20] != LINK_CLSID:
        raise ValueError("%s is not a shortcut file" % path)
    flags = struct.unpack_from("<I", data, 20)[0]
    offset = HEADER_SIZE
    if flags & HAS_LINK_TARGET_ID_LIST:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & HAS_LINK_INFO:
        raise ValueError("%s has no LinkInfo with its target path" % path)
    target = _link_info_target(data, offset, code_page)
    offset += struct.unpack_from("<I", data, offset)[0]

    strings = {}
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION):
        if not flags & flag:
            continue
        count = struct.unpack_from("<H", data, offset)[0]
        offset += 2
        if flags & IS_UNICODE:
            text = data[offset:offset + 2 * count].decode("utf-16-le")
            offset += 2 * count
        else:
            text = data[offset:offset + count].decode(code_page)
            offset += count
        # Some writers count a terminating NUL.
        strings[flag] = text.rstrip("\0")
    return ShellLink(target=target, working_folder=strings.get(HAS_WORKING_DIR, ""),
                     arguments=strings.get(HAS_ARGUMENTS, ""))
