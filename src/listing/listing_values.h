// The 38 values of one listing: one table in preset-file order, and the record
// that holds them. The window, the preset format and the transfer script all
// read this table; no other list of the values exists.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace listoria {

enum class ValueKind { Text, MultiLineText, Flag, Choice, Radio };

struct ValueSpec {
    std::string_view name;                    // the control's name, e.g. "con19"
    ValueKind kind;
    std::span<const std::string_view> items;  // list items (Choice) or button texts (Radio)
    std::string_view caption;                 // what the window shows beside the control
    int start;                                // starting index (Choice/Radio); 0 otherwise
};

namespace items {
inline constexpr std::array<std::string_view, 48> kPrefecture{
    "", "北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県", "栃木県",
    "群馬県", "埼玉県", "千葉県", "東京都", "神奈川県", "山梨県", "長野県", "新潟県", "富山県",
    "石川県", "福井県", "岐阜県", "静岡県", "愛知県", "三重県", "滋賀県", "京都府", "大阪府",
    "兵庫県", "奈良県", "和歌山県", "鳥取県", "島根県", "岡山県", "広島県", "山口県", "徳島県",
    "香川県", "愛媛県", "高知県", "福岡県", "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県",
    "鹿児島県", "沖縄県"};
inline constexpr std::array<std::string_view, 6> kAuctionDays{"2", "3", "4", "5", "6", "7"};
inline constexpr std::array<std::string_view, 8> kRatingLimit{"なし", "-1", "0", "1",
                                                              "2",    "3",  "4", "5"};
inline constexpr std::array<std::string_view, 24> kEndTime{
    "午前0時～午前1時",   "午前1時～午前2時",   "午前2時～午前3時",   "午前3時～午前4時",
    "午前4時～午前5時",   "午前5時～午前6時",   "午前6時～午前7時",   "午前7時～午前8時",
    "午前8時～午前9時",   "午前9時～午前10時",  "午前10時～午前11時", "午前11時～午後0時",
    "午後0時～午後1時",   "午後1時～午後2時",   "午後2時～午後3時",   "午後3時～午後4時",
    "午後4時～午後5時",   "午後5時～午後6時",   "午後6時～午後7時",   "午後7時～午後8時",
    "午後8時～午後9時",   "午後9時～午後10時",  "午後10時～午後11時", "午後11時～午前0時"};
inline constexpr std::array<std::string_view, 4> kRelist{"0", "1", "2", "3"};
inline constexpr std::array<std::string_view, 16> kGiftIcon{
    "なし",     "記念",   "出産",   "誕生日",           "のし",         "クリスマス",
    "祭り",     "父の日", "卒業式", "母の日",           "バレンタインデー", "ホワイトデー",
    "結婚式",   "お正月", "ひな祭り", "子供の日"};
inline constexpr std::array<std::string_view, 4> kSpeed{"速い", "普通", "やや遅い", "遅い"};
inline constexpr std::array<std::string_view, 2> kShippingPayer{"落札者が送料負担",
                                                                "出品者が送料負担"};
inline constexpr std::array<std::string_view, 2> kShippingTime{"支払い終了時に発送",
                                                               "オークション終了時に発送"};
}  // namespace items

inline constexpr std::size_t kValueCount = 38;

// Preset-file order: entry i is line i + 1 of a preset file.
inline constexpr std::array<ValueSpec, kValueCount> kValueTable{{
    {"con1", ValueKind::Text, {}, "タイトル", 0},
    {"con2", ValueKind::MultiLineText, {}, "説明文", 0},
    {"con3", ValueKind::Flag, {}, "商品代引", 0},
    {"con4", ValueKind::Flag, {}, "銀行振込", 0},
    {"con5", ValueKind::Flag, {}, "郵便振替", 0},
    {"con6", ValueKind::Flag, {}, "e-bank銀行決済", 0},
    {"con7", ValueKind::Flag, {}, "JNB銀行決済", 0},
    {"con8", ValueKind::Flag, {}, "UFJ銀行決済", 0},
    {"con9", ValueKind::Flag, {}, "みずほ銀行決済", 0},
    {"con11", ValueKind::Flag, {}, "現金書留", 0},
    {"con12", ValueKind::Flag, {}, "Yahooかんたん決済（クレジット決済）", 0},
    {"con13", ValueKind::Flag, {}, "クレジットカード", 0},
    {"con14", ValueKind::Flag, {}, "NTTコム・セーフティパス決済", 0},
    {"con15_2", ValueKind::Radio, items::kShippingPayer, "", 0},
    {"con15", ValueKind::Radio, items::kShippingTime, "", 0},
    {"con16", ValueKind::Flag, {}, "海外発送する", 0},
    {"con17", ValueKind::Flag, {}, "Yahooゆうパックで発送可能", 0},
    {"con18", ValueKind::Flag, {}, "公開する", 0},
    {"con19", ValueKind::Choice, items::kPrefecture, "出品地域", -1},
    {"con20", ValueKind::Text, {}, "市区町村（任意）", 0},
    {"con21", ValueKind::Flag, {}, "オークションチェック", 0},
    {"con22", ValueKind::Flag, {}, "イオンレジオークション", 0},
    {"con23", ValueKind::Text, {}, "数量", 0},
    {"con24", ValueKind::Text, {}, "開始価格", 0},
    {"con25", ValueKind::Choice, items::kAuctionDays, "オークション期間", 0},
    {"con26", ValueKind::Choice, items::kRatingLimit, "入札者評価制限", -1},
    {"con27", ValueKind::Flag, {}, "自動延長", 0},
    {"con28", ValueKind::Flag, {}, "早期終了", 0},
    {"con29", ValueKind::Text, {}, "希望落札価格", 0},
    {"con30", ValueKind::Choice, items::kEndTime, "終了時間", 0},
    {"con31", ValueKind::Choice, items::kRelist, "自動再出品", 0},
    {"con32", ValueKind::Text, {}, "注目のオークション", 0},
    {"con33", ValueKind::Flag, {}, "太字テキスト", 0},
    {"con34", ValueKind::Flag, {}, "背景色", 0},
    {"con35", ValueKind::Choice, items::kGiftIcon, "ギフトアイコン", 0},
    {"con36", ValueKind::Text, {}, "即買価格", 0},
    {"con37", ValueKind::Text, {}, "最低落札価格", 0},
    {"sleep_time", ValueKind::Choice, items::kSpeed, "転送スピード", 1},
}};

namespace detail {
constexpr std::size_t FindIndex(std::string_view name) {
    for (std::size_t i = 0; i < kValueTable.size(); ++i)
        if (kValueTable[i].name == name) return i;
    return kValueTable.size();
}
}  // namespace detail

// Position of a value in the table, resolved at compile time where used in
// constant expressions; a misspelt name there fails to compile.
constexpr std::size_t ValueIndex(std::string_view name) {
    const std::size_t index = detail::FindIndex(name);
    if (index == kValueTable.size()) throw "unknown listing value";  // not constant: compile error
    return index;
}

// The table entry of a value, or nullptr when no value bears the name.
inline const ValueSpec* FindValue(std::string_view name) {
    const std::size_t index = detail::FindIndex(name);
    return index < kValueTable.size() ? &kValueTable[index] : nullptr;
}

// One listing. Texts are UTF-8; multi-line texts separate lines with CR LF.
// Flags are stored as 0/1, choices and radio choices as their index or -1.
class ListingValues {
public:
    ListingValues();  // every value at its starting value

    const std::string& Text(std::size_t index) const;
    void SetText(std::size_t index, std::string text);

    bool Flag(std::size_t index) const;
    void SetFlag(std::size_t index, bool checked);

    // Choice: the item index or -1. Radio: -1, 0 or 1.
    int Index(std::size_t index) const;
    // Choice: outside 0..n-1 reads back -1. Radio: clamped to -1..1.
    void SetIndex(std::size_t index, int value);

    // Convenience by name, e.g. values.Text("con1").
    const std::string& Text(std::string_view name) const { return Text(ValueIndex(name)); }
    bool Flag(std::string_view name) const { return Flag(ValueIndex(name)); }
    int Index(std::string_view name) const { return Index(ValueIndex(name)); }

    friend bool operator==(const ListingValues&, const ListingValues&) = default;

private:
    std::array<std::string, kValueCount> texts_;
    std::array<int, kValueCount> numbers_{};
};

}  // namespace listoria
