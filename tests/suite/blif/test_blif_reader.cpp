// BLIF reader and direct evaluator: dialect points, error lines, gzip input,
// the bench netlists.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "suite/blif/blif.h"
#include "tests/test_support.h"

namespace {

// Reads text under the name "t.blif" with covers of at most k inputs. A failed read is recorded
// with EXPECT, which doesn't stop the test, so null can still come back: callers assert on the
// result before they use it.
std::unique_ptr<BLIF_DESIGN> read_ok(const std::string& text, int k = 6) {
    BLIF_READ_OPTIONS opt;
    opt.max_lut_inputs = k;
    BLIF_ERROR err;
    auto d = blif_read_text(text, "t.blif", opt, &err);
    EXPECT_TRUE(d) << err.to_string();
    return d;
}

// Adds nothing to make the name unique: two calls with one name give the same path, and the later
// write replaces the earlier file.
std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/" + name;
}

TEST(BlifReader, DialectPoints) {
    // Constants, names with $ . : [ ] \, continuation, latches with and
    // without a clock, every INIT value, an off-set cover, comments.
    const char* text =
        "# comment line\n"
        ".model top   # trailing comment\n"
        ".inputs clk a[0] \\\n"
        "  $b.c:d \\weird\\name\n"
        ".outputs y q0 q1 \\\n"
        "q2 q3 qn\n"
        ".names $false\n"
        ".names $true\n"
        "1\n"
        ".names a[0] $b.c:d \\weird\\name \\\n"
        "   y\n"
        "1-1 1\n"
        "-11 1\n"
        ".names a[0] nota\n"
        "1 0\n"
        ".latch y q0 re clk 0\n"
        ".latch nota q1 re clk 1\n"
        ".latch $true q2 2\n"
        ".latch $false q3 re NIL 3\n"
        ".latch y qn\n"
        ".end\n";
    // In the literal above, a doubled backslash is one backslash in the BLIF text: at the end of a
    // line it continues the statement, inside a word it belongs to the name.
    auto d = read_ok(text);
    ASSERT_TRUE(d);
    const BLIF_MODEL& m = d->top();
    EXPECT_EQ(m.name, "top");
    ASSERT_EQ(m.inputs.size(), 4u);
    // The model keeps its inputs as indices into nets, so a name is looked up in two steps. Input
    // 0 is clk; the three checked here hold the unusual characters, two of them from the continued
    // line.
    EXPECT_EQ(m.nets[m.inputs[1]].name, "a[0]");
    EXPECT_EQ(m.nets[m.inputs[2]].name, "$b.c:d");
    EXPECT_EQ(m.nets[m.inputs[3]].name, "\\weird\\name");
    ASSERT_EQ(m.outputs.size(), 6u);
    ASSERT_EQ(m.names.size(), 4u);
    bool v = true;
    // v starts as the opposite of the expected value, and the first check leaves it false before
    // the second expects true. Each check therefore fails if is_constant returns true without
    // writing the value.
    EXPECT_TRUE(m.names[0].is_constant(&v));
    EXPECT_FALSE(v);
    EXPECT_TRUE(m.names[1].is_constant(&v));
    EXPECT_TRUE(v);
    // y = a & w | b & w (columns a, b, w).
    const BLIF_NAMES& y = m.names[2];
    ASSERT_EQ(y.inputs.size(), 3u);
    EXPECT_EQ(y.line, 10);
    // Column 0 is bit 0 of the table index, so a adds 1, b adds 2 and w adds 4. Row "1-1" sets
    // entries 5 and 7, row "-11" sets 6 and 7; bits 5, 6 and 7 together are 0xE0.
    EXPECT_EQ(y.truth_table() & 0xFF, 0xE0u);  // w=1 and (a or b)
    // The table always fills 64 bits. With three inputs only the low 8 entries are distinct, and
    // they repeat 8 times, so the value reads the same whatever the unused higher inputs are.
    EXPECT_EQ(y.truth_table(), 0xE0E0E0E0E0E0E0E0ull);
    // nota: off-set row "1 0" -> inverter.
    EXPECT_FALSE(m.names[3].onset);
    // One input gives two entries. The row says that input 1 gives 0, so the entry left out of the
    // cover, input 0, gives 1: bit 0 set, bit 1 clear.
    EXPECT_EQ(m.names[3].truth_table() & 0x3, 0x1u);
    ASSERT_EQ(m.latches.size(), 5u);
    EXPECT_EQ(m.latches[0].type, BLIF_LATCH_RE);
    EXPECT_EQ(m.nets[m.latches[0].control].name, "clk");
    EXPECT_EQ(m.latches[0].init, 0);
    EXPECT_EQ(m.latches[1].init, 1);
    // With three operands the last is the INIT value, not a clock, so the type stays unclocked and
    // control holds -1 in place of a net index.
    EXPECT_EQ(m.latches[2].type, BLIF_LATCH_UNCLOCKED);
    EXPECT_EQ(m.latches[2].control, -1);
    EXPECT_EQ(m.latches[2].init, 2);
    EXPECT_EQ(m.latches[3].type, BLIF_LATCH_RE);  // "re NIL": no clock net
    EXPECT_EQ(m.latches[3].control, -1);
    EXPECT_EQ(m.latches[3].init, 3);
    EXPECT_EQ(m.latches[4].type, BLIF_LATCH_UNCLOCKED);
    // This latch states no INIT at all; it reads as 3, the same value that q3 gives explicitly.
    EXPECT_EQ(m.latches[4].init, 3);
    // find_net returns the same index that inputs holds, or -1 for a name the model doesn't have.
    EXPECT_EQ(m.find_net("$b.c:d"), m.inputs[2]);
    EXPECT_EQ(m.find_net("nope"), -1);
}

TEST(BlifReader, BlackBoxesDeclaredAndInferred) {
    const char* text =
        ".model top\n"
        ".inputs a b\n"
        ".outputs x y\n"
        ".subckt ram addr=a dout=m\n"      // declared below: dout is an output
        ".subckt mystery p=m q=x\n"        // undeclared: x has no other driver
        ".names m b y\n"
        "11 1\n"
        ".end\n"
        ".model ram\n"
        ".inputs addr\n"
        ".outputs dout\n"
        ".blackbox\n"
        ".end\n";
    auto d = read_ok(text);
    ASSERT_TRUE(d);
    const BLIF_MODEL& m = d->top();
    ASSERT_EQ(m.subckts.size(), 2u);
    // The model "ram" comes after the instance that uses it, so pin directions can be settled only
    // once the whole text has been read.
    EXPECT_TRUE(m.subckts[0].declared);
    EXPECT_FALSE(m.subckts[0].pins[0].is_output);
    EXPECT_TRUE(m.subckts[0].pins[1].is_output);
    EXPECT_FALSE(m.subckts[1].declared);
    EXPECT_FALSE(m.subckts[1].pins[0].is_output);  // m is driven by ram
    EXPECT_TRUE(m.subckts[1].pins[1].is_output);
    // The inferred direction also reaches the net: x counts as driven by the instance, which is
    // why the output x is not refused as undriven.
    EXPECT_EQ(m.nets[m.find_net("x")].driver_kind, BLIF_DRIVER_SUBCKT);
    ASSERT_TRUE(d->find_model("ram"));
    EXPECT_TRUE(d->find_model("ram")->is_blackbox);
}

// One text that must be refused. k is the LUT input limit for the read, line the 1-based line the
// error must name, and fragment a part of the message, so the rest of the wording may change
// freely.
struct ERROR_CASE {
    const char* what;
    const char* text;
    int k;
    int line;
    const char* fragment;
};

TEST(BlifReader, ErrorsNameFileAndLine) {
    const ERROR_CASE cases[] = {
        {"lut too wide", ".model t\n.inputs a b c d e\n.outputs y\n.names a b c d e y\n11111 1\n.end\n", 4, 4,
         "has 5 inputs; at most 4"},
        {"undriven net", ".model t\n.inputs a\n.outputs y\n.names a b y\n11 1\n.end\n", 6, 4, "net 'b' has no driver"},
        {"undriven output", ".model t\n.inputs a\n.outputs y z\n.names a y\n1 1\n.end\n", 6, 3, "net 'z' has no driver"},
        {"doubly driven", ".model t\n.inputs a\n.outputs y\n.names a y\n1 1\n.names a y\n0 1\n.end\n", 6, 6,
         "net 'y' is driven twice (first driver at line 4)"},
        {"input driven", ".model t\n.inputs a\n.outputs a\n.names a\n1\n.end\n", 6, 4, "it is a primary input, line 2"},
        {"latch drives input", ".model t\n.inputs a\n.outputs a\n.latch a a 0\n.end\n", 6, 4, "driven twice"},
        {"row width", ".model t\n.inputs a b\n.outputs y\n.names a b y\n111 1\n.end\n", 6, 5, "has 3 input columns"},
        {"row char", ".model t\n.inputs a b\n.outputs y\n.names a b y\n1x 1\n.end\n", 6, 5, "invalid character 'x'"},
        {"row output", ".model t\n.inputs a b\n.outputs y\n.names a b y\n11 2\n.end\n", 6, 5, "'0' or '1', not '2'"},
        {"mixed cover", ".model t\n.inputs a b\n.outputs y\n.names a b y\n11 1\n00 0\n.end\n", 6, 6, "mixes on-set"},
        {"row outside names", ".model t\n.inputs a\n.outputs a\n11 1\n.end\n", 6, 4, "outside '.names'"},
        {"bad latch init", ".model t\n.inputs a clk\n.outputs q\n.latch a q re clk 7\n.end\n", 6, 4,
         "invalid latch initial value '7'"},
        {"bad latch type", ".model t\n.inputs a clk\n.outputs q\n.latch a q xx clk 0\n.end\n", 6, 4,
         "unknown latch type 'xx'"},
        {"latch arity", ".model t\n.inputs a\n.outputs q\n.latch a\n.end\n", 6, 4, "'.latch' takes"},
        {"unknown directive", ".model t\n.inputs a\n.outputs a\n.frobnicate\n.end\n", 6, 4, "unknown directive '.frobnicate'"},
        {"bad subckt pin", ".model t\n.inputs a\n.outputs a\n.subckt bb a\n.end\n", 6, 4, "formal=actual"},
        {"hierarchy", ".model t\n.inputs a\n.outputs y\n.subckt sub i=a o=y\n.end\n.model sub\n.inputs i\n.outputs o\n"
                      ".names i o\n1 1\n.end\n", 6, 4, "only flat netlists"},
        {"unknown port", ".model t\n.inputs a\n.outputs y\n.subckt bb i=a o=y z=a\n.end\n.model bb\n.inputs i\n"
                         ".outputs o\n.blackbox\n.end\n", 6, 4, "has no port 'z'"},
        {"continued error line", ".model t\n.inputs a \\\n b \\\n a\n.outputs a\n.end\n", 6, 4, "driven twice"},
        {"duplicate output", ".model t\n.inputs a\n.outputs a a\n.end\n", 6, 3, "listed twice"},
        {"after end", ".model t\n.inputs a\n.outputs a\n.end\n.names x\n", 6, 5, "outside a model"},
    };
    for (const ERROR_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BLIF_READ_OPTIONS opt;
        opt.max_lut_inputs = c.k;
        BLIF_ERROR err;
        auto d = blif_read_text(c.text, "bad.blif", opt, &err);
        EXPECT_FALSE(d);
        EXPECT_EQ(err.file, "bad.blif");
        EXPECT_EQ(err.line, c.line) << err.to_string();
        EXPECT_NE(err.text.find(c.fragment), std::string::npos) << err.to_string();
        // rfind with start position 0 can match only at the beginning, so this tests that the full
        // message starts with file, line and a space.
        EXPECT_EQ(err.to_string().rfind("bad.blif:" + std::to_string(c.line) + ": ", 0), 0u) << err.to_string();
    }
}

TEST(BlifReader, EvaluatorLoopIsAnError) {
    auto d = read_ok(".model t\n.inputs a\n.outputs y\n.names a z y\n11 1\n.names y z\n1 1\n.end\n");
    ASSERT_TRUE(d);
    BLIF_ERROR err;
    EXPECT_FALSE(BLIF_EVALUATOR::create(*d, &err));
    EXPECT_EQ(err.line, 4);
    EXPECT_NE(err.text.find("combinational loop"), std::string::npos);
}

TEST(BlifReader, PlainAndGzipFilesGiveTheSameModel) {
    const std::string text =
        ".model t\n.inputs a b clk\n.outputs y q\n.names a b y\n10 1\n01 1\n.latch y q re clk 1\n.end\n";
    std::string plain = temp_path("blif_plain.blif");
    std::string packed = temp_path("blif_packed.blif.gz");
    {
        FILE* f = std::fopen(plain.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        gzFile g = gzopen(packed.c_str(), "wb9");
        ASSERT_TRUE(g);
        gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
        // gzclose writes out what is still buffered and the gzip trailer, so the archive is
        // complete only after this call.
        gzclose(g);
    }
    BLIF_ERROR err;
    auto a = blif_read_file(plain, BLIF_READ_OPTIONS(), &err);
    ASSERT_TRUE(a) << err.to_string();
    auto b = blif_read_file(packed, BLIF_READ_OPTIONS(), &err);
    ASSERT_TRUE(b) << err.to_string();
    EXPECT_EQ(a->top().names[0].truth_table(), b->top().names[0].truth_table());
    EXPECT_EQ(b->top().latches[0].init, 1);

    // A missing file and a damaged archive are errors naming the file.
    EXPECT_FALSE(blif_read_file(temp_path("no_such.blif"), BLIF_READ_OPTIONS(), &err));
    EXPECT_NE(err.to_string().find("no_such.blif: cannot open"), std::string::npos) << err.to_string();
    std::string broken = temp_path("blif_broken.blif.gz");
    {
        FILE* in = std::fopen(packed.c_str(), "rb");
        // The packed file is far smaller than this buffer, so one read takes all of it and n is
        // its full size. Writing n / 2 bytes below then cuts the stream before its trailer.
        std::string bytes(4096, '\0');
        size_t n = std::fread(&bytes[0], 1, bytes.size(), in);
        std::fclose(in);
        FILE* out = std::fopen(broken.c_str(), "wb");
        std::fwrite(bytes.data(), 1, n / 2, out);
        std::fclose(out);
    }
    EXPECT_FALSE(blif_read_file(broken, BLIF_READ_OPTIONS(), &err));
    EXPECT_NE(err.to_string().find("blif_broken.blif.gz: cannot decompress"), std::string::npos) << err.to_string();
    // The search for a second copy of the name starts at the first colon, past the path at the
    // front of the message.
    EXPECT_EQ(err.to_string().find("blif_broken.blif.gz", err.to_string().find(':')), std::string::npos)
        << "the path is given twice: " << err.to_string();
}

// gzip data in one member or several in a row reads whole; bytes after the
// last member that are not another member are refused, naming the file:
// the file is damaged, or is something else with a compressed part in front.
TEST(BlifReader, BytesAfterTheLastGzipMemberAreRefused) {
    // The cut falls between the ports and the cover. A reader that stopped after the first member
    // would find y without a driver, so a successful read proves that both members were joined.
    const std::string first = ".model t\n.inputs a b\n.outputs y\n";
    const std::string second = ".names a b y\n11 1\n.end\n";
    // Compresses text into one complete gzip member and returns its bytes. zlib's gz functions
    // write to files, hence the detour through a temporary file, which the next call overwrites.
    auto packed = [](const std::string& text) {
        std::string path = temp_path("blif_member.gz");
        gzFile g = gzopen(path.c_str(), "wb9");
        gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
        gzclose(g);
        return physopt_test::read_file(path);
    };
    const std::string a = packed(first), b = packed(second);
    ASSERT_FALSE(a.empty());
    // "trailing text" with its newline is 14 bytes. The zero byte is built with a count because a
    // plain "\0" literal would append nothing. Twelve bytes of a member are its 10-byte header and
    // two bytes of data: enough to be taken for another member, which then ends too early. The two
    // magic bytes likewise begin a member, so the last two cases expect only the general message.
    struct CASE {
        const char* what;
        std::string bytes;
        const char* error;  // null: read
    } cases[] = {
        {"two members", a + b, nullptr},
        {"text after the member", a + b + "trailing text\n", "14 bytes after the last gzip member, not another member"},
        {"one zero byte", a + b + std::string(1, '\0'), "1 byte after the last gzip member, not another member"},
        {"a third member cut short", a + b + b.substr(0, 12), "cannot decompress the file: "},
        {"the magic only", a + b + "\x1f\x8b", "cannot decompress the file: "},
    };
    const std::string path = temp_path("blif_tail.blif.gz");
    for (const CASE& c : cases) {
        physopt_test::write_file(path, c.bytes);
        BLIF_ERROR err;
        auto d = blif_read_file(path, BLIF_READ_OPTIONS(), &err);
        if (!c.error) {
            ASSERT_TRUE(d) << c.what << ": " << err.to_string();
            EXPECT_EQ(d->top().names.size(), 1u) << c.what;
            // A text that reads has no message to check.
            continue;
        }
        EXPECT_FALSE(d) << c.what;
        const std::string said = err.to_string();
        EXPECT_EQ(said.rfind(path + ": cannot decompress the file: ", 0), 0u) << c.what << ": " << said;
        EXPECT_NE(said.find(c.error), std::string::npos) << c.what << ": " << said;
    }
    std::remove(path.c_str());
}

// A damaged stream (not a short one) names zlib's reason, and the path once.
TEST(BlifReader, DamagedGzipNamesThePathOnce) {
    std::string text = ".model t\n.inputs a\n.outputs y\n";
    // Each cover drives a net of its own, n0 to n199, so the text itself stays valid and the
    // compressed data is long enough to be damaged in many places.
    for (int i = 0; i < 200; ++i) text += ".names a n" + std::to_string(i) + "\n1 1\n";
    text += ".names a y\n1 1\n.end\n";
    std::string packed = temp_path("blif_damaged.blif.gz");
    gzFile g = gzopen(packed.c_str(), "wb9");
    ASSERT_TRUE(g);
    gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
    gzclose(g);
    std::string bytes;
    {
        FILE* in = std::fopen(packed.c_str(), "rb");
        ASSERT_TRUE(in);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), in)) > 0) bytes.append(buf, n);
        std::fclose(in);
    }
    // Garble the compressed blocks after the 10-byte header.
    for (size_t i = 12; i + 8 < bytes.size(); i += 3) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    FILE* out = std::fopen(packed.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    BLIF_ERROR err;
    EXPECT_FALSE(blif_read_file(packed, BLIF_READ_OPTIONS(), &err));
    std::string said = err.to_string();
    EXPECT_EQ(said.rfind(packed + ": cannot decompress the file: ", 0), 0u) << said;
    // The check above found the path at position 0; searching from 1 finds only a second copy.
    EXPECT_EQ(said.find(packed, 1), std::string::npos) << said;
}

// A directory is refused by name; a pipe, plain or compressed, is read to its
// end (the reader never asks a file for its size).
TEST(BlifReader, DirectoriesAreRefusedPipesAreRead) {
    // The process id keeps runs apart: mkfifo fails if the name already exists, so a directory
    // shared with another run would break the test.
    std::string dir = temp_path("blif_dir_" + std::to_string(::getpid()));
    ::mkdir(dir.c_str(), 0700);
    BLIF_ERROR err;
    EXPECT_FALSE(blif_read_file(dir, BLIF_READ_OPTIONS(), &err));
    EXPECT_EQ(err.to_string(), dir + ": is a directory");

    std::string text = ".model t\n.inputs a b\n.outputs y\n.names a b y\n11 1\n.end\n";
    // Each comment line is 50 bytes, about 500,000 in all. That is more than a pipe usually holds,
    // so the plain writer has to wait while the reader takes the data in several reads.
    for (int i = 0; i < 10000; ++i) text += "# a comment to make the text longer than one read\n";
    // The name has no .gz ending, so the compressed pass succeeds only if the format is recognized
    // from the data.
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        // Opening a pipe for writing waits until someone opens it for reading, so the writer needs
        // its own thread; in one thread the open would never return.
        std::thread writer([&] {
            if (compress) {
                gzFile g = gzopen(fifo.c_str(), "wb");
                gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
                gzclose(g);
            } else {
                FILE* f = std::fopen(fifo.c_str(), "wb");
                std::fwrite(text.data(), 1, text.size(), f);
                std::fclose(f);
            }
        });
        auto d = blif_read_file(fifo, BLIF_READ_OPTIONS(), &err);
        // Join before the assertion: ASSERT_TRUE returns from the test on failure, and destroying
        // a thread that has not been joined ends the whole program. The thread also uses text and
        // fifo by reference.
        writer.join();
        ASSERT_TRUE(d) << err.to_string();
        EXPECT_EQ(d->top().names.size(), 1u);
    }
    ::unlink(fifo.c_str());
    ::rmdir(dir.c_str());
}

// A UTF-8 byte-order mark before the first line is skipped; lines count as before.
TEST(BlifReader, ByteOrderMarkIsSkipped) {
    // The dot after the three mark bytes is not a hex digit, so it ends the last escape and starts
    // ".model".
    auto d = read_ok("\xEF\xBB\xBF.model t\n.inputs a\n.outputs y\n.names a y\n1 1\n.end\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->top().name, "t");
    EXPECT_EQ(d->top().names[0].line, 4);
}

// An empty first model is refused (it would read as an empty design); empty
// black-box models after a top model with contents stay accepted.
TEST(BlifReader, EmptyTopModelIsRefused) {
    const char* const refused[] = {
        ".model top\n.end\n.model bb\n.inputs a\n.outputs b\n.blackbox\n.end\n",
        "# nothing but a name\n.model top\n.end\n",
        ".model top\n.blackbox\n.end\n",
    };
    // The line of each .model statement; the comment in the second text moves it to 2. In the
    // first text the ports of the later black box don't count for top, and in the third .blackbox
    // alone is not content.
    const int lines[] = {1, 2, 1};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(refused[i]);
        BLIF_ERROR err;
        EXPECT_FALSE(blif_read_text(refused[i], "e.blif", BLIF_READ_OPTIONS(), &err));
        EXPECT_EQ(err.to_string(), "e.blif:" + std::to_string(lines[i]) + ": model 'top' has no content");
    }
    // Ports alone are content enough: a is both input and output here, with no cover between them.
    // The empty black box is kept as a second model.
    auto d = read_ok(".model top\n.inputs a\n.outputs a\n.end\n.model empty\n.blackbox\n.end\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->models.size(), 2u);
}

// Messages echo at most 80 characters of a name.
TEST(BlifReader, LongNamesAreCutInMessages) {
    // About 5.2 million characters, placed in turn in a net name, a directive and a cover row.
    const std::string huge(5 << 20, 'n');
    // Only 78 are asked for because the quoted text may begin with another character, the "." of
    // the directive or the "1" of the row. A longer run of n before the dots matches too.
    const std::string cut = std::string(78, 'n') + "...'";
    const std::string cases[] = {
        ".model t\n.inputs a\n.outputs y\n.names a " + huge + " y\n11 1\n.end\n",
        ".model t\n.inputs a\n.outputs a\n." + huge + "\n.end\n",
        ".model t\n.inputs a\n.outputs y\n.names a y\n1" + huge + " 1\n.end\n",
    };
    for (const std::string& text : cases) {
        BLIF_ERROR err;
        EXPECT_FALSE(blif_read_text(text, "l.blif", BLIF_READ_OPTIONS(), &err));
        EXPECT_NE(err.text.find(cut), std::string::npos) << err.text.substr(0, 200);
        // The limit covers the whole message, so it also fails if the long name slips in uncut at
        // a second place.
        EXPECT_LT(err.text.size(), 200u) << err.text.substr(0, 200);
    }
}

TEST(BlifReader, EvaluatorFollowsLatchesFromInit) {
    // q0 toggles from 1 (INIT 1), q1 follows a one cycle late from 0 (INIT 3).
    auto d = read_ok(
        ".model t\n.inputs a clk\n.outputs q0 q1 y\n"
        ".names q0 n\n0 1\n"
        ".latch n q0 re clk 1\n"
        ".latch a q1 re clk 3\n"
        ".names q0 q1 y\n11 1\n.end\n");
    ASSERT_TRUE(d);
    BLIF_ERROR err;
    auto ev = BLIF_EVALUATOR::create(*d, &err);
    ASSERT_TRUE(ev) << err.to_string();
    // Expected values by cycle. q0 starts at its INIT 1 and inverts each time; q1 starts at 0 and
    // then repeats the previous a, so a = 1 1 0 1 1 gives q1 = 0 1 1 0 1. y is 1 only where both
    // are 1, at t = 2 and t = 4.
    const int a_seq[] = {1, 1, 0, 1, 1};
    const int q0[] = {1, 0, 1, 0, 1};
    const int q1[] = {0, 1, 1, 0, 1};
    for (int t = 0; t < 5; ++t) {
        // Input 0 is a, the first in .inputs. The clk input is never set, since clock() is what
        // moves the latches on. The order matters: evaluate() works out the latch data from the
        // new input, the outputs are read while the latches still hold this cycle's state, and
        // only then does clock() take the data over.
        ev->set_input(0, a_seq[t] != 0);
        ev->evaluate();
        EXPECT_EQ(ev->get_output(0), q0[t] != 0) << t;
        EXPECT_EQ(ev->get_output(1), q1[t] != 0) << t;
        EXPECT_EQ(ev->get_output(2), q0[t] && q1[t]) << t;
        ev->clock();
    }
}

// A bench file with the LUT input limit to read it under and the exact number of covers and
// latches it must give.
struct BENCH_COUNTS {
    const char* file;
    int k;
    size_t names;
    size_t latches;
};

TEST(BlifReader, BenchNetlistsParse) {
    // .names and .latch counts of the files (vga_lcd holds 24009 covers).
    const BENCH_COUNTS cases[] = {
        {"mcnc_frisc_k4.blif.gz", 4, 3539, 886},
        {"mcnc_elliptic_k6.blif.gz", 6, 2168, 1122},
        {"sha1_k6.blif.gz", 6, 1648, 893},
        {"vga_lcd_k6.blif.gz", 6, 24009, 17055},
    };
    for (const BENCH_COUNTS& c : cases) {
        SCOPED_TRACE(c.file);
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        // Made anew for each file, so the lower limit set at the end of the 4-LUT case doesn't
        // carry over to the next one.
        BLIF_READ_OPTIONS opt;
        opt.max_lut_inputs = c.k;
        BLIF_ERROR err;
        // The time is only printed; no check depends on it.
        auto t0 = std::chrono::steady_clock::now();
        auto d = blif_read_file(path, opt, &err);
        double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(d) << err.to_string();
        EXPECT_EQ(d->top().names.size(), c.names);
        EXPECT_EQ(d->top().latches.size(), c.latches);
        std::printf("  %s: %.3f s\n", c.file, sec);
        if (c.k == 4) {
            // The 4-LUT netlist is refused as a 3-LUT one.
            opt.max_lut_inputs = 3;
            EXPECT_FALSE(blif_read_file(path, opt, &err));
            EXPECT_NE(err.text.find("at most 3"), std::string::npos);
        }
    }
}

}  // namespace
