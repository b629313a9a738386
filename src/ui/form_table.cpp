/*
 * Holds the form's layout as constant data and answers lookups on it. FormTable hands out the
 * whole array for building a window, FindControl picks one row of it by name, and LinkTarget turns
 * a link's row into the address to open. All three work without any setup call, because the array
 * is fixed at compile time and no state changes afterwards. Rows refer to each other by name
 * alone, so renaming a container means changing the parent field of each of its children as well.
 */
#include "ui/form_table.h"

namespace listoria::ui {
namespace {

using K = ControlKind;

// A container's row stands above its children, so one pass from the top meets each parent first.
// Left and top count from the parent: con26 at 112, 21 in GroupBox1, itself at 8, 352, lies at
// 120, 373 in Panel1. Row order, not the number in a name, sets the focus order: con8 is followed
// by con15, con11 and con9, and con15_2 comes after Button1 although it sits above con15. A check
// box and its label are unlinked rows that must move together: con3 ends at 64 + 17 = 81 and
// Label9 starts at 83.
constexpr ControlSpec kForm[] = {
    {"Panel1", K::Panel, "", 0, 0, 790, 569, ""},

    {"con1", K::Edit, "Panel1", 56, 12, 417, 20, ""},
    {"con2", K::Memo, "Panel1", 56, 40, 417, 81, ""},
    {"con3", K::Check, "Panel1", 64, 133, 17, 17, ""},
    {"con4", K::Check, "Panel1", 64, 149, 17, 17, ""},
    {"con5", K::Check, "Panel1", 64, 165, 17, 17, ""},
    {"con6", K::Check, "Panel1", 64, 181, 17, 17, ""},
    {"con7", K::Check, "Panel1", 64, 197, 17, 17, ""},
    {"con8", K::Check, "Panel1", 64, 213, 17, 17, ""},
    {"con15", K::Radio, "Panel1", 392, 183, 169, 49, ""},
    {"con11", K::Check, "Panel1", 179, 149, 17, 17, ""},
    {"con9", K::Check, "Panel1", 179, 133, 17, 17, ""},
    {"con12", K::Check, "Panel1", 179, 165, 17, 17, ""},
    {"con13", K::Check, "Panel1", 179, 181, 17, 17, ""},
    {"con14", K::Check, "Panel1", 179, 197, 17, 17, ""},
    {"con16", K::Check, "Panel1", 64, 240, 17, 17, ""},
    {"con17", K::Check, "Panel1", 179, 240, 17, 17, ""},
    {"con18", K::Check, "Panel1", 64, 264, 17, 17, ""},
    {"con19", K::Combo, "Panel1", 144, 262, 113, 20, ""},
    {"con20", K::Edit, "Panel1", 376, 263, 137, 20, ""},
    {"con21", K::Check, "Panel1", 64, 291, 17, 17, ""},
    {"con22", K::Check, "Panel1", 208, 291, 17, 17, ""},
    {"con23", K::Edit, "Panel1", 104, 315, 33, 20, ""},
    {"con24", K::Edit, "Panel1", 224, 315, 65, 20, ""},
    {"con25", K::Combo, "Panel1", 432, 313, 49, 20, ""},

    {"GroupBox1", K::Group, "Panel1", 8, 352, 281, 177, "追加オプション"},
    {"con26", K::Combo, "GroupBox1", 112, 21, 49, 20, ""},
    {"con27", K::Check, "GroupBox1", 112, 48, 17, 17, ""},
    {"con28", K::Check, "GroupBox1", 112, 72, 17, 17, ""},
    {"con29", K::Edit, "GroupBox1", 112, 93, 65, 20, ""},
    {"con30", K::Combo, "GroupBox1", 112, 117, 129, 20, ""},
    {"con31", K::Combo, "GroupBox1", 112, 141, 49, 20, ""},
    {"Label31", K::Label, "GroupBox1", 16, 24, 84, 12, "入札者評価制限"},
    {"Label32", K::Label, "GroupBox1", 16, 48, 48, 12, "自動延長"},
    {"Label33", K::Label, "GroupBox1", 16, 72, 48, 12, "早期終了"},
    {"Label34", K::Label, "GroupBox1", 16, 96, 72, 12, "希望落札価格"},
    {"Label37", K::Label, "GroupBox1", 181, 97, 12, 12, "円"},
    {"Label35", K::Label, "GroupBox1", 16, 120, 48, 12, "終了時間"},
    {"Label36", K::Label, "GroupBox1", 16, 144, 60, 12, "自動再出品"},

    {"GroupBox2", K::Group, "Panel1", 320, 353, 241, 177, "有料オプション"},
    {"con32", K::Edit, "GroupBox2", 173, 19, 33, 20, ""},
    {"con33", K::Check, "GroupBox2", 88, 44, 17, 17, ""},
    {"con34", K::Check, "GroupBox2", 88, 68, 17, 17, ""},
    {"con35", K::Combo, "GroupBox2", 88, 92, 129, 20, ""},
    {"con36", K::Edit, "GroupBox2", 88, 117, 73, 20, ""},
    {"con37", K::Edit, "GroupBox2", 88, 142, 73, 20, ""},
    {"Label38", K::Label, "GroupBox2", 11, 23, 98, 12, "注目のオークション"},
    {"Label44", K::Label, "GroupBox2", 119, 24, 51, 12, "１日あたり"},
    {"Label45", K::Label, "GroupBox2", 215, 25, 12, 12, "円"},
    {"Label39", K::Label, "GroupBox2", 11, 47, 66, 12, "太字テキスト"},
    {"Label40", K::Label, "GroupBox2", 11, 71, 36, 12, "背景色"},
    {"Label41", K::Label, "GroupBox2", 11, 95, 71, 12, "ギフトアイコン"},
    {"Label42", K::Label, "GroupBox2", 11, 119, 48, 12, "即買価格"},
    {"Label46", K::Label, "GroupBox2", 167, 121, 12, 12, "円"},
    {"Label43", K::Label, "GroupBox2", 11, 146, 72, 12, "最低落札価格"},
    {"Label47", K::Label, "GroupBox2", 168, 147, 12, 12, "円"},

    {"Button1", K::Button, "Panel1", 592, 448, 177, 73, "ヤフオク出品ページへ転送"},
    {"con15_2", K::Radio, "Panel1", 392, 129, 169, 49, ""},

    {"GroupBox3", K::Group, "Panel1", 576, 16, 209, 233, "設定"},
    {"now", K::Combo, "GroupBox3", 64, 30, 137, 20, ""},
    {"delete", K::Button, "GroupBox3", 96, 62, 105, 20, "現在の設定を削除"},
    {"settei_name", K::Edit, "GroupBox3", 50, 135, 103, 20, ""},
    {"hozon", K::Button, "GroupBox3", 160, 135, 41, 20, "保存"},
    {"sleep_time", K::Combo, "GroupBox3", 80, 182, 121, 20, ""},
    {"Label48", K::Label, "GroupBox3", 6, 34, 48, 12, "設定選択"},
    {"Label49", K::Label, "GroupBox3", 6, 115, 94, 12, "現在の設定を保存"},
    {"Label50", K::Label, "GroupBox3", 6, 139, 42, 12, "設定名："},
    {"Label51", K::Label, "GroupBox3", 6, 187, 65, 12, "転送スピード"},

    {"Label1", K::Label, "Panel1", 8, 16, 39, 12, "タイトル"},
    {"Label4", K::Label, "Panel1", 8, 40, 36, 12, "説明文"},
    {"Label5", K::Label, "Panel1", 8, 136, 48, 12, "決済方法"},
    {"Label9", K::Label, "Panel1", 83, 136, 48, 12, "商品代引"},
    {"Label11", K::Label, "Panel1", 198, 136, 84, 12, "みずほ銀行決済"},
    {"Label7", K::Label, "Panel1", 83, 152, 48, 12, "銀行振込"},
    {"Label14", K::Label, "Panel1", 198, 152, 48, 12, "現金書留"},
    {"Label6", K::Label, "Panel1", 83, 168, 48, 12, "郵便振替"},
    {"Label2", K::Label, "Panel1", 198, 168, 186, 12, "Yahooかんたん決済（クレジット決済）"},
    {"Label8", K::Label, "Panel1", 83, 184, 84, 12, "e-bank銀行決済"},
    {"Label3", K::Label, "Panel1", 198, 184, 78, 12, "クレジットカード"},
    {"Label10", K::Label, "Panel1", 83, 200, 71, 12, "JNB銀行決済"},
    {"Label15", K::Label, "Panel1", 198, 200, 149, 12, "NTTコム・セーフティパス決済"},
    {"Label12", K::Label, "Panel1", 83, 216, 70, 12, "UFJ銀行決済"},
    {"Label16", K::Label, "Panel1", 8, 242, 24, 12, "発送"},
    {"Label17", K::Label, "Panel1", 83, 242, 70, 12, "海外発送する"},
    {"Label18", K::Label, "Panel1", 198, 242, 141, 12, "Yahooゆうパックで発送可能"},
    {"Label54", K::Label, "Panel1", 576, 264, 77, 12, "Yahoo! Auction"},
    {"Label19", K::Label, "Panel1", 8, 266, 48, 12, "出品地域"},
    {"Label20", K::Label, "Panel1", 83, 266, 46, 12, "公開する"},
    {"Label21", K::Label, "Panel1", 286, 266, 84, 12, "市区町村（任意）"},
    {"yahoo_auction", K::Link, "Panel1", 621, 282, 140, 12, kAuctionSiteUrl},
    {"Label23", K::Label, "Panel1", 83, 294, 101, 12, "オークションチェック"},
    {"Label24", K::Label, "Panel1", 227, 294, 114, 12, "イオンレジオークション"},
    {"Label22", K::Label, "Panel1", 8, 295, 42, 12, "エスクロ"},
    {"Label58", K::Label, "Panel1", 576, 312, 116, 12, "作者（MARLOWAY)"},
    {"Label25", K::Label, "Panel1", 8, 319, 48, 12, "詳細設定"},
    {"Label26", K::Label, "Panel1", 72, 319, 24, 12, "数量"},
    {"Label27", K::Label, "Panel1", 168, 319, 48, 12, "開始価格"},
    {"Label28", K::Label, "Panel1", 296, 319, 12, 12, "円"},
    {"Label29", K::Label, "Panel1", 336, 319, 86, 12, "オークション期間"},
    {"Label30", K::Label, "Panel1", 488, 319, 12, 12, "日"},
    {"mymail", K::Link, "Panel1", 621, 339, 111, 12, LISTORIA_MAKER_MAIL},
    {"myurl", K::Link, "Panel1", 621, 362, 150, 12, LISTORIA_MAKER_URL},
    {"Label57", K::Note, "Panel1", 576, 390, 60, 12, "※動作環境"},
    {"Label13", K::Note, "Panel1", 584, 408, 163, 12, "当ソフトはInternetExplorer5以降"},
    {"Label52", K::Note, "Panel1", 584, 424, 192, 12, "1024*768での動作を想定しております"},
};

}  // namespace

// The span views the array itself, which lives as long as the program, so callers may keep it or
// pointers to its rows. Its length comes from the initializer, so a new row needs no count changed
// elsewhere.
std::span<const ControlSpec> FormTable() { return kForm; }

// Compares names exactly, case included, and returns a pointer into the table that the caller must
// not free. The window's own name, Form1, is not found here because the window is described by
// kWindow and has no row.
const ControlSpec* FindControl(std::string_view name) {
    // The loop variable has to be a reference: the address returned is that of the table's row,
    // while a copy would be gone once the function returns.
    for (const ControlSpec& spec : kForm)
        if (spec.name == name) return &spec;
    // An empty name also ends here, since no row has one, so passing on the empty parent of Panel1
    // gives nullptr.
    return nullptr;
}

// Works from the row alone and does not check its kind, so the caller has to pass a link; another
// row would simply give back its caption. The result is a string of its own, independent of the
// table.
std::string LinkTarget(const ControlSpec& link) {
    // The mail link is recognised by its row name, not by its text, so renaming that row without
    // this test would lose the prefix. The row yahoo_auction starts from an empty string and ends
    // up as kAuctionSiteUrl unchanged.
    std::string target = link.name == "mymail" ? "mailto:" : "";
    return target.append(link.text);
}

}  // namespace listoria::ui
