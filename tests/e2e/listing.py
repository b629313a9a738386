"""The 38 listing values as the tests see them: kinds, starting values, the
preset file that holds them, and the page state a transfer must leave."""

TEXT, MULTILINE, FLAG, CHOICE, RADIO = "text", "multi-line text", "flag", "choice", "radio"

# Preset-file order: (name, kind, number of items for choices and radios).
FIELDS = [
    ("con1", TEXT, 0), ("con2", MULTILINE, 0),
    ("con3", FLAG, 0), ("con4", FLAG, 0), ("con5", FLAG, 0), ("con6", FLAG, 0),
    ("con7", FLAG, 0), ("con8", FLAG, 0), ("con9", FLAG, 0), ("con11", FLAG, 0),
    ("con12", FLAG, 0), ("con13", FLAG, 0), ("con14", FLAG, 0),
    ("con15_2", RADIO, 2), ("con15", RADIO, 2),
    ("con16", FLAG, 0), ("con17", FLAG, 0), ("con18", FLAG, 0),
    ("con19", CHOICE, 48), ("con20", TEXT, 0), ("con21", FLAG, 0), ("con22", FLAG, 0),
    ("con23", TEXT, 0), ("con24", TEXT, 0), ("con25", CHOICE, 6), ("con26", CHOICE, 8),
    ("con27", FLAG, 0), ("con28", FLAG, 0), ("con29", TEXT, 0), ("con30", CHOICE, 24),
    ("con31", CHOICE, 4), ("con32", TEXT, 0), ("con33", FLAG, 0), ("con34", FLAG, 0),
    ("con35", CHOICE, 16), ("con36", TEXT, 0), ("con37", TEXT, 0),
    ("sleep_time", CHOICE, 4),
]
KIND = {name: kind for name, kind, _ in FIELDS}
PAGE_FIELDS = [name for name, _, _ in FIELDS if name != "sleep_time"]

# The listing page before anything is typed into it.
PAGE_AT_START = {
    name: ("" if kind in (TEXT, MULTILINE) else
           name in ("con4", "con12", "con28") if kind == FLAG else
           -1 if kind == RADIO else 0)
    for name, kind, _ in FIELDS if name != "sleep_time"
}


def default_listing():
    """The values the window holds at start."""
    values = {}
    for name, kind, _ in FIELDS:
        values[name] = ("" if kind in (TEXT, MULTILINE) else False if kind == FLAG else 0)
    values.update(con19=-1, con26=-1, sleep_time=1)
    return values


def full_listing():
    """Every text filled, every box ticked, lists and radios away from their start."""
    values = default_listing()
    values.update(
        con1="【美品】ヤマハ アコースティックギター FG-720S ～送料込み～",
        con2="ご覧いただきありがとうございます。\r\n"
             "5年ほど前に購入し、自宅で数回弾いた程度です。\r\n"
             "\r\n"
             "・弦は新品に交換済み～すぐに弾けます\r\n"
             "・ハードケース付き（多少の擦れあり）\r\n"
             "ノークレーム・ノーリターンでお願いします。",
        con20="世田谷区",
        con23="1",
        con24="15000",
        con29="30000",
        con32="20",
        con36="28000",
        con37="12000",
        con19=13, con25=5, con26=7, con30=23, con31=3, con35=15,
        con15=1, con15_2=1, sleep_time=0)
    for name, kind, _ in FIELDS:
        if kind == FLAG:
            values[name] = True
    return values


def mixed_listing():
    """Some texts filled and some empty, every other box ticked, lists at their
    first and last items and at -1 (nothing chosen), one radio set and one not."""
    values = default_listing()
    values.update(
        con1="Ｍｉｘｅｄ 出品テスト ABC-123",
        con2="一行目\r\n二行目 with ASCII\r\n",
        con23="2",
        con24="980",
        con36="1500",
        con37="3000",
        con19=47, con25=-1, con26=0, con30=0, con31=-1, con35=15,
        con15=-1, con15_2=1, sleep_time=0)
    flags = [name for name, kind, _ in FIELDS if kind == FLAG]
    for i, name in enumerate(flags):
        values[name] = i % 2 == 0
    return values


def unset_listing():
    """Every choice and radio choice at -1 (nothing selected)."""
    values = default_listing()
    for name, kind, _ in FIELDS:
        if kind in (CHOICE, RADIO):
            values[name] = -1
    return values


def preset_bytes(values):
    """The preset file of a listing: 38 CP932 lines, each ended by CR LF."""
    lines = []
    for name, kind, _ in FIELDS:
        value = values[name]
        if kind == MULTILINE:
            lines.append(value.replace("\r\n", "__E__"))
        elif kind == FLAG:
            lines.append("1" if value else "0")
        elif kind in (CHOICE, RADIO):
            lines.append(str(int(value)))
        else:
            lines.append(value)
    return "".join(line + "\r\n" for line in lines).encode("cp932")


def expected_page(values, enters_radio_pairs_at_first=False):
    """The page state a complete transfer of `values` leaves on the replica.
    The radio pairs start with no button selected: the transfer's back-tab
    enters such a pair at its last button in Chromium (Up selects the first,
    Up and Down the second) but at its first in Firefox, where the same keys
    select the other button of the two (enters_radio_pairs_at_first)."""
    page = {}
    for name in PAGE_FIELDS:
        kind, value = KIND[name], values[name]
        if kind == MULTILINE:
            page[name] = value.replace("\r\n", "\n")  # a textarea keeps LF only
        elif kind == TEXT:
            page[name] = value
        elif kind == FLAG:
            page[name] = bool(value)
        elif kind == CHOICE:
            page[name] = max(int(value), 0)
        else:
            page[name] = 1 if value == 1 else 0
            if enters_radio_pairs_at_first:
                page[name] = 1 - page[name]
    return page


def differences(expected, actual):
    """Readable lines for every field whose page value is not the expected one."""
    return [f"{name}: page has {actual.get(name)!r}, expected {expected[name]!r}"
            for name in PAGE_FIELDS if actual.get(name) != expected[name]]
