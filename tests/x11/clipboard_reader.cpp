// Reads CLIPBOARD once per target given, from a process of its own, as a
// clipboard manager or an input method would:
//
//   x11_clipboard_reader DISPLAY TARGET...
//
// Prints what each read gave (a text, the size of a list such as TARGETS, or
// "refused") on a line; exits 0 when every
// read was answered.
#include <cstdio>
#include <exception>

#include "test_client.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DISPLAY TARGET...\n", argv[0]);
        return 2;
    }
    try {
        listoria::x11test::TestClient client(argv[1]);
        int status = 0;
        for (int i = 2; i < argc; ++i) {
            auto data = client.ReadClipboard(client.Intern(argv[i]));
            if (data && data->format != 8) {
                std::printf("(%zu bytes of format %d)\n", data->bytes.size(), data->format);
            } else if (data) {
                std::printf("%s\n", data->bytes.c_str());
            } else {
                std::printf("refused\n");
                status = 1;
            }
        }
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
