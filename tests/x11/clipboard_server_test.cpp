// The clipboard server on a private Xvfb, read by a second connection the way
// a browser reads a paste.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "desktop/x11/clipboard_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "test_client.h"
#include "x_server.h"

namespace listoria {
namespace {

using x11::ClipboardServer;
using x11test::TestClient;
using x11test::XServer;
using namespace std::chrono_literals;

// Multibyte characters and CRLF line ends together: a server that changed line ends or cut
// characters would fail the byte comparisons. It has no Latin-1 form, so it also serves for the
// refused STRING case.
const std::string kDescription = "説明文です～\r\n二行目：送料は落札者負担\r\n";

class Clipboard : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so a failed Open shows here and the test body is
    // skipped instead of using a null server.
    void SetUp() override { ASSERT_NE(server_, nullptr); }

    // For tests that care only about the bytes. A refusal and a read that timed out both give
    // nullopt.
    std::optional<std::string> Paste(const char* target) {
        auto data = client_.ReadClipboard(client_.Intern(target));
        if (!data) return std::nullopt;
        return data->bytes;
    }

    // The server learns of a new owner through an X event, some time after the other client's
    // request, so the state is polled for up to 3 seconds. The last look decides, even when the
    // time has run out.
    bool WaitUntilNotServing() {
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (server_->Serving() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        return !server_->Serving();
    }

    // The order matters: the X server must be up before the two connections are opened, and
    // members are destroyed in reverse, so both connections close before it goes.
    XServer x_;
    TestClient client_{x_.name()};
    std::unique_ptr<ClipboardServer> server_ = ClipboardServer::Open(x_.name());
};

TEST_F(Clipboard, OffersTheTextTargets) {
    ASSERT_TRUE(server_->SetText("1000"));
    auto data = client_.ReadClipboard(client_.Intern("TARGETS"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->type, XA_ATOM);
    ASSERT_EQ(data->format, 32);
    // Xlib hands format 32 items over as longs, whatever their size on the wire. On a 64-bit
    // system five atoms are 40 bytes, and dividing by sizeof(long) gives 5 again; dividing by 4
    // would give 10.
    const auto* atoms = reinterpret_cast<const long*>(data->bytes.data());
    std::vector<Atom> offered(atoms, atoms + data->bytes.size() / sizeof(long));
    for (const char* name : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "text/plain;charset=utf-8"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), client_.Intern(name)), offered.end()) << name;
}

struct Conversion {
    const char* name;
    std::string text;
    const char* target;
    // A refusal is part of the table, so one test body covers both outcomes.
    std::optional<std::string> served;  // nullopt: refused
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class ClipboardConversion : public Clipboard, public ::testing::WithParamInterface<Conversion> {};

TEST_P(ClipboardConversion, ServesTheTextInTheTargetsEncodingOrRefuses) {
    const Conversion& c = GetParam();
    ASSERT_TRUE(server_->SetText(c.text));
    auto data = client_.ReadClipboard(client_.Intern(c.target));
    // Served or refused must agree first; a refused case ends at the next line, with no data to
    // look at.
    ASSERT_EQ(data.has_value(), c.served.has_value());
    if (!data) return;
    EXPECT_EQ(data->bytes, *c.served);
    EXPECT_EQ(data->type, client_.Intern(c.target));
    EXPECT_EQ(data->format, 8);
    // Texts this short must come in one piece, without the INCR protocol.
    EXPECT_FALSE(data->incremental);
}

// In the representable case é is one byte, E9, in Latin-1 but two in UTF-8, so a text of 10 bytes
// is served as 9. With a euro sign the whole conversion is refused rather than served with a
// substitute. Blanks count as text and must not be taken for an empty clipboard.
INSTANTIATE_TEST_SUITE_P(
    Targets, ClipboardConversion,
    ::testing::Values(
        Conversion{"Utf8MultiLine", kDescription, "UTF8_STRING", kDescription},
        Conversion{"MimeUtf8", kDescription, "text/plain;charset=utf-8", kDescription},
        Conversion{"Latin1", "Café 1000 €", "STRING", std::nullopt},  // the euro sign has no Latin-1 byte
        Conversion{"Latin1Representable", "Café 1000", "STRING", std::string("Caf\xe9 1000")},
        Conversion{"JapaneseAsString", kDescription, "STRING", std::nullopt},
        Conversion{"BlanksAreText", "   ", "UTF8_STRING", std::string("   ")},
        Conversion{"OtherTarget", kDescription, "image/png", std::nullopt}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

// Whole copies of the description are added until the size reaches 1,500,000 bytes, so a multibyte
// character may fall across two chunks; the joined bytes must still equal the original.
TEST_F(Clipboard, ALargeTextGoesIncrementally) {
    std::string large;
    while (large.size() < 1'500'000) large += kDescription;
    ASSERT_TRUE(server_->SetText(large));
    for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
        SCOPED_TRACE(target);
        auto data = client_.ReadClipboard(client_.Intern(target));
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->incremental);
        EXPECT_EQ(data->type, client_.Intern(target));
        // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two texts of over
        // a megabyte.
        EXPECT_TRUE(data->bytes == large) << "got " << data->bytes.size() << " bytes of " << large.size();
    }
}

TEST_F(Clipboard, TheLastTextStaysServedUntilReplaced) {
    ASSERT_TRUE(server_->SetText("タイトル"));
    EXPECT_EQ(Paste("UTF8_STRING"), "タイトル");
    // The same paste again: a read does not use the text up.
    EXPECT_EQ(Paste("UTF8_STRING"), "タイトル");
    ASSERT_TRUE(server_->SetText("1000"));
    EXPECT_EQ(Paste("UTF8_STRING"), "1000");
    EXPECT_TRUE(server_->Serving());
}

TEST_F(Clipboard, AnotherOwnerEndsTheServing) {
    ASSERT_TRUE(server_->SetText("タイトル"));
    Display* d = client_.display();
    // The window belongs to the client's connection, so the selection passes to a different X
    // client, as when the user copies in another program.
    const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, client_.Intern("CLIPBOARD"), other, CurrentTime);
    XSync(d, False);
    // XSync only proves that the X server has changed the owner; the clipboard server still has to
    // handle its notice.
    EXPECT_TRUE(WaitUntilNotServing());

    // The other owner leaves: the server does not take the selection back.
    XSetSelectionOwner(d, client_.Intern("CLIPBOARD"), None, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(XGetSelectionOwner(d, client_.Intern("CLIPBOARD")), static_cast<Window>(None));
    EXPECT_EQ(Paste("UTF8_STRING"), std::nullopt);

    // The next text takes it again.
    ASSERT_TRUE(server_->SetText("1000"));
    EXPECT_TRUE(server_->Serving());
    // Serving() is the server's own view; this asks the X server, which decides where paste
    // requests go.
    EXPECT_EQ(XGetSelectionOwner(d, client_.Intern("CLIPBOARD")), server_->OwnerWindow());
    EXPECT_EQ(Paste("UTF8_STRING"), "1000");
}

TEST_F(Clipboard, NothingIsServedBeforeTheFirstText) {
    EXPECT_FALSE(server_->Serving());
    EXPECT_EQ(Paste("UTF8_STRING"), std::nullopt);
}

// An INCR transfer moves on only when the requestor deletes the property. This one never does, so
// the transfer stays open when the server is destroyed.
TEST_F(Clipboard, ShutsDownPromptlyWithATransferUnfinished) {
    std::string large(2'000'000, 'x');
    ASSERT_TRUE(server_->SetText(large));
    // Ask for it, take the size announcement, and never read on.
    Display* d = client_.display();
    const Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(d, client_.Intern("CLIPBOARD"), client_.Intern("UTF8_STRING"), client_.Intern("PASTE"),
                      requestor, CurrentTime);
    XSync(d, False);
    // Time for the server to take up the request, so that the shutdown meets a transfer already
    // begun.
    std::this_thread::sleep_for(100ms);

    const auto start = std::chrono::steady_clock::now();
    server_.reset();
    // A destructor that waited for the requestor to read on would go past this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// --- Who read the text ----------------------------------------------------

// Where a read comes from, against the page window made by client_.
enum class From {
    PageConnection,     // the connection that made the page window
    PageProcess,        // another connection of the same process (a browser's helper)
    AnotherProcess,     // a clipboard manager, an input method: xclip -o
};

struct ReaderCase {
    const char* name;
    From from;
    // Whether SetTarget is called. Without a page there is nothing to compare a reader with, so
    // the expected answer is Unknown, not Other.
    bool targetSet;
    ClipboardReader expected;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ClipboardReaders : public Clipboard, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ClipboardReaders, EachRequestIsLoggedWithItsReader) {
    const ReaderCase& c = GetParam();
    Display* d = client_.display();
    const Window page = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    // The window must exist on the X server before the clipboard server, on a connection of its
    // own, is given its id.
    XSync(d, False);
    if (c.targetSet) server_->SetTarget(page);
    ASSERT_TRUE(server_->SetText("説明文"));
    // Setting the text and taking the selection must not log a request by themselves.
    ASSERT_TRUE(server_->Requests().Requests().empty());

    switch (c.from) {
    case From::PageConnection:
        ASSERT_TRUE(client_.ReadClipboard(client_.Intern("TARGETS")));
        ASSERT_TRUE(client_.ReadClipboard(client_.Intern("UTF8_STRING")));
        break;
    case From::PageProcess: {
        // A second connection has other resource ids than the page window but the same process
        // behind it, and must still count as the page.
        TestClient helper(x_.name());
        ASSERT_TRUE(helper.ReadClipboard(helper.Intern("TARGETS")));
        ASSERT_TRUE(helper.ReadClipboard(helper.Intern("UTF8_STRING")));
        break;
    }
    case From::AnotherProcess:
        // Returns after the reader has exited, so both of its requests have been answered by then.
        const auto printed = x11test::ReadClipboardFromAnotherProcess(LISTORIA_CLIPBOARD_READER, x_.name(),
                                                                      {"TARGETS", "UTF8_STRING"});
        ASSERT_TRUE(printed);
        // The first line is the size of the TARGETS list and is skipped. With no newline at all,
        // npos + 1 wraps to 0 and the whole output is compared.
        EXPECT_EQ(printed->substr(printed->find('\n') + 1), "説明文\n") << "the stranger did not get the text";
        break;
    }
    const auto requests = server_->Requests().Requests();
    // One entry per conversion, in the order asked: the formats, then the text.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].reader, c.expected);
    EXPECT_FALSE(requests[0].text);  // TARGETS
    EXPECT_EQ(requests[1].reader, c.expected);
    EXPECT_TRUE(requests[1].text);
    // Equal times are allowed, since two quick requests may fall on the same clock tick.
    EXPECT_LE(requests[0].at, requests[1].at);

    // A new text starts a new log.
    ASSERT_TRUE(server_->SetText("1000"));
    EXPECT_TRUE(server_->Requests().Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ClipboardReaders,
    ::testing::Values(ReaderCase{"PageConnection", From::PageConnection, true, ClipboardReader::Target},
                      ReaderCase{"PageProcess", From::PageProcess, true, ClipboardReader::Target},
                      ReaderCase{"AnotherProcess", From::AnotherProcess, true, ClipboardReader::Other},
                      ReaderCase{"NoPageYet", From::AnotherProcess, false, ClipboardReader::Unknown}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// A client of the page's process that has gone leaves its id base to the next
// client to connect: a stranger there must not read as the page.
TEST_F(Clipboard, AStrangerAfterThePagesHelperIsStillAStranger) {
    Display* d = client_.display();
    const Window page = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XSync(d, False);
    server_->SetTarget(page);
    // Three rounds, because connections come and go in each: a base remembered from one round may
    // belong to the other kind of reader in the next. Each SetText empties the log, so each round
    // sees exactly two entries.
    for (const char* text : {"タイトル", "1000", "3000"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(server_->SetText(text));
        {
            TestClient helper(x_.name());  // connects, reads, goes: its base is free again
            ASSERT_TRUE(helper.ReadClipboard(helper.Intern("UTF8_STRING")));
        }
        // Started only after the helper's scope has closed its connection; otherwise the helper's
        // base would still be taken.
        ASSERT_TRUE(x11test::ReadClipboardFromAnotherProcess(LISTORIA_CLIPBOARD_READER, x_.name(), {"UTF8_STRING"}));
        const auto requests = server_->Requests().Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].reader, ClipboardReader::Target);
        EXPECT_EQ(requests[1].reader, ClipboardReader::Other);
    }
}

}  // namespace
}  // namespace listoria
