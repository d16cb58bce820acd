/*
 * Runs the TCP server and client against each other over real loopback sockets, covering line
 * reading, admission, transfers, start and stop, events and 7-bit text. The handlers in
 * TcpServerEvents play the server's job, StartServer puts them on a port and ConnectTo supplies
 * the peer. Handlers run on server threads, so they report back through promises, atomics, locked
 * data or the wire. What they capture by reference is declared before the server: its destructor
 * waits for the connection threads and so must run while those variables still exist.
 */
#include "platform/net/TcpServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/ProcessStatus.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 2000ms;  // generous bound for answers that come at once

// Spins until the condition holds or the bound passes (synchronises with server threads).
template <typename Pred>
bool WaitUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!pred()) {
        // Checked after the condition, so a condition that already holds succeeds even when the
        // bound has passed.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

std::unique_ptr<TcpServer> StartServer(TcpServerEvents events, TcpServerConfig config = {}) {
    auto server = std::make_unique<TcpServer>(std::move(config), std::move(events));
    server->StartListening();
    return server;
}

// Asks for the port at each call, which still works after a stop because the server keeps
// reporting the last bound port.
std::unique_ptr<TcpClient> ConnectTo(const TcpServer& server, const std::string& host = "127.0.0.1") {
    auto client = std::make_unique<TcpClient>();
    client->Connect(host, server.Port(), kWait);
    return client;
}

// Turns the error of an action into a value to compare. Exceptions other than TcpError pass
// through; if nothing is thrown the test is marked failed, and the Io returned is just a filler.
TcpErrorKind KindOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TcpError& e) {
        return e.Kind();
    }
    ADD_FAILURE() << "no TcpError thrown";
    return TcpErrorKind::Io;
}

// Answers each line as "[line]" until "END"; read errors are answered with their kind.
TcpServerEvents EchoEvents() {
    TcpServerEvents events;
    events.on_execute = [](TcpConnection& conn) {
        for (;;) {
            std::string line;
            try {
                line = conn.ReadLn();
            } catch (const TcpError& e) {
                // After these three errors the connection can still be written to, so the client
                // is told the kind. On other errors, such as a peer that has closed, the handler
                // just ends.
                if (e.Kind() == TcpErrorKind::LineTooLong || e.Kind() == TcpErrorKind::TimedOut ||
                    e.Kind() == TcpErrorKind::ReadLimit)
                    conn.WriteLn(TcpErrorKindName(e.Kind()));
                return;
            }
            // Returning from the handler makes the server close the connection, which the client
            // sees as ClosedByPeer.
            if (line == "END") return;
            conn.WriteLn("[" + line + "]");
        }
    };
    return events;
}

TEST(TcpLines, LineEndsAreCrLfOrLfAndOneCrIsDropped) {
    auto server = StartServer(EchoEvents());
    auto client = ConnectTo(*server);
    // Pieces arrive split mid-line and several lines at once.
    client->WriteBytes("one\r\ntw");
    // Together with the piece before it this completes "two", then "three" with two CRs, of which
    // one belongs to the line end and the other stays in the text, then an empty line.
    client->WriteBytes("o\nthree\r\r\n\r\n");
    client->WriteBytes("\nlast\r\nEND\r\n");
    for (const char* want : {"[one]", "[two]", "[three\r]", "[]", "[]", "[last]"})
        EXPECT_EQ(client->ReadLn(kWait), want);
    // The END line has ended the handler. Reading into the close also makes the client count
    // itself as no longer connected.
    EXPECT_EQ(KindOf([&] { client->ReadLn(kWait); }), TcpErrorKind::ClosedByPeer);
    EXPECT_FALSE(client->Connected());
}

// The limit counts the text without its line end: with a limit of 8, "12345678" passes with CR LF
// as well as with LF, and nine characters fail. The last case sends 20 characters and no line end,
// so the error must come without waiting for one.
TEST(TcpLines, OverLongLineIsItsOwnError) {
    TcpServerConfig config;
    config.max_line_length = 8;
    auto server = StartServer(EchoEvents(), config);
    struct Case {
        const char* sent;
        const char* answer;
    };
    for (const Case& c : {Case{"12345678\r\n", "[12345678]"}, Case{"12345678\n", "[12345678]"},
                          Case{"123456789\r\n", "LineTooLong"},
                          Case{"12345678901234567890", "LineTooLong"}}) {  // no line end at all
        // A new client for each case, because the echo handler ends the connection after
        // LineTooLong.
        auto client = ConnectTo(*server);
        client->WriteBytes(c.sent);
        EXPECT_EQ(client->ReadLn(kWait), c.answer) << c.sent;
    }
}

TEST(TcpLines, LineBudgetCountsEveryLineWithItsLineEnd) {
    TcpServerEvents events = EchoEvents();
    // on_connect runs on the connection's thread before on_execute, so the budget is in force from
    // the first line read.
    events.on_connect = [](TcpConnection& conn) { conn.SetReadLineBudget(16); };
    auto server = StartServer(events);
    auto client = ConnectTo(*server);
    client->WriteBytes("1234567\r\n123456\nx\n");  // 9 + 7 bytes fill the budget; the third line is one too many
    EXPECT_EQ(client->ReadLn(kWait), "[1234567]");
    EXPECT_EQ(client->ReadLn(kWait), "[123456]");
    EXPECT_EQ(client->ReadLn(kWait), "ReadLimit");
}

TEST(TcpLines, SilentPeersTimeOutOnBothSides) {
    TcpServerConfig config;
    // Far below kWait, so the server gives up first and the client still reads its answer in time.
    config.read_time_out = 100ms;
    auto server = StartServer(EchoEvents(), config);
    auto client = ConnectTo(*server);
    // The server gives up on the silent client and says so...
    EXPECT_EQ(client->ReadLn(kWait), "TimedOut");

    // ...and a client waiting on a silent server gets its own time-out.
    std::promise<void> release;
    // A shared_future, because std::function needs a handler that can be copied and a plain future
    // cannot be.
    std::shared_future<void> released = release.get_future().share();
    TcpServerEvents silent;
    silent.on_execute = [released](TcpConnection&) { released.wait(); };
    auto quiet = StartServer(silent);
    auto waiting = ConnectTo(*quiet);
    EXPECT_EQ(KindOf([&] { waiting->ReadLn(100ms); }), TcpErrorKind::TimedOut);
    char buffer[4];
    EXPECT_EQ(KindOf([&] { waiting->ReadBytes(buffer, sizeof buffer, 100ms); }), TcpErrorKind::TimedOut);
    // A time-out while reading does not close the connection; the caller may try again.
    EXPECT_TRUE(waiting->Connected());
    // The handler has to be let go before quiet is destroyed, since the server's destructor waits
    // for it and closing the connection would not wake it.
    release.set_value();
}

TEST(TcpLines, PeerThatTakesNoDataTimesOutTheWriter) {
    std::promise<TcpErrorKind> outcome;
    TcpServerEvents events;
    events.on_execute = [&](TcpConnection& c) {
        // Far more than the socket buffers hold, to a client that never reads.
        const std::string line(64 * 1024, 'x');
        outcome.set_value(KindOf([&] {
            // 4096 lines of 64 KiB are 256 MiB. Once the buffers on both sides are full a write
            // makes no progress, and the 100 ms write time-out ends the loop.
            for (int i = 0; i < 4096; ++i) c.WriteLn(line);
        }));
    };
    TcpServerConfig config;
    config.write_time_out = 100ms;
    auto server = StartServer(events, config);
    // Stays open without reading until the end of the test; if it closed, the writer would fail
    // for another reason than the time-out.
    auto client = ConnectTo(*server);
    auto result = outcome.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), TcpErrorKind::TimedOut);
}

// A line feed inside the text would reach the client as the end of one line and the start of
// another, so a message could pass for a separate status line. The same holds for the items of a
// dot-stuffed list, whose closing "." is read last.
TEST(TcpLines, LineFeedsInsideALineAreSentAsBlanks) {
    TcpServerEvents events;
    events.on_execute = [](TcpConnection& c) {
        c.WriteLn("progress\nOrvandel_Status_200");
        c.WriteDotStuffedLines({"a\nb"});
    };
    auto server = StartServer(events);
    auto client = ConnectTo(*server);
    EXPECT_EQ(client->ReadLn(kWait), "progress Orvandel_Status_200");
    EXPECT_EQ(client->ReadLn(kWait), "a b");
    EXPECT_EQ(client->ReadLn(kWait), ".");
}

TEST(TcpServerAdmission, RefusedPeerIsReportedAndNeverServed) {
    std::promise<std::pair<PeerAddress, TcpRefusal>> refused;
    std::atomic<int> served{0};
    TcpServerEvents events;
    // Written on the acceptor thread without a lock. The filter runs before on_refused sets the
    // promise, and the test reads the string after getting the promise's result, which orders the
    // two accesses.
    std::string seen_by_filter;
    events.accept_peer = [&](const PeerAddress& peer) {
        seen_by_filter = peer.address;
        return false;
    };
    events.on_refused = [&](const PeerAddress& peer, TcpRefusal why) { refused.set_value({peer, why}); };
    events.on_execute = [&](TcpConnection&) { ++served; };
    auto server = StartServer(events);
    auto client = ConnectTo(*server);
    // The connect itself succeeds, because the system completes it before the server looks at the
    // peer. The refusal shows up as a close at the first read.
    EXPECT_EQ(KindOf([&] { client->ReadLn(kWait); }), TcpErrorKind::ClosedByPeer);
    auto result = refused.get_future();
    ASSERT_EQ(result.wait_for(kWait), std::future_status::ready);
    const auto [peer, why] = result.get();
    EXPECT_EQ(peer.address, "127.0.0.1");
    EXPECT_EQ(seen_by_filter, "127.0.0.1");
    EXPECT_EQ(why, TcpRefusal::PeerNotAllowed);
    EXPECT_EQ(served.load(), 0);
}

TEST(TcpServerAdmission, ConnectionsBeyondTheCapAreRefused) {
    std::mutex mu;
    std::vector<TcpRefusal> refusals;
    TcpServerEvents events = EchoEvents();
    events.on_refused = [&](const PeerAddress&, TcpRefusal why) {
        std::lock_guard lock(mu);
        refusals.push_back(why);
    };
    TcpServerConfig config;
    config.max_connections = 1;
    auto server = StartServer(events, config);

    auto first = ConnectTo(*server);
    first->WriteLn("ping");
    ASSERT_EQ(first->ReadLn(kWait), "[ping]");  // the first one is being served
    auto second = ConnectTo(*server);
    // The server calls on_refused before it closes the socket, so once the client sees the close
    // the refusal is already in the list.
    EXPECT_EQ(KindOf([&] { second->ReadLn(kWait); }), TcpErrorKind::ClosedByPeer);
    {
        std::lock_guard lock(mu);
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0], TcpRefusal::TooManyConnections);
    }
    first->WriteLn("END");
    // The place becomes free when the connection's thread has finished its handlers, which is a
    // little after END is sent. Without this wait the third client could still be refused.
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 0; }));
    auto third = ConnectTo(*server);
    third->WriteLn("again");
    EXPECT_EQ(third->ReadLn(kWait), "[again]");
}

// A line that begins with a dot is sent with one dot more and a lone "." ends the list, so the
// item "." travels as ".." and ".hidden" as "..hidden". The raw client checks the exact bytes, the
// reader checks that the extra dots are taken off again.
TEST(TcpTransfer, DotStuffedListRoundTrips) {
    const std::vector<std::string> lines = {"first", ".hidden", "..two", ".", ""};
    TcpServerEvents events;
    events.on_execute = [&](TcpConnection& conn) {
        conn.WriteDotStuffedLines(conn.ReadLn() == "empty" ? std::vector<std::string>{} : lines);
        conn.WriteLn("Orvandel_Status_200");
    };
    auto server = StartServer(events);

    const std::string wire = "first\r\n..hidden\r\n...two\r\n..\r\n\r\n.\r\nOrvandel_Status_200\r\n";
    auto raw = ConnectTo(*server);
    raw->WriteLn("full");
    EXPECT_EQ(raw->Connection().ReadBytes(wire.size(), kWait), wire);

    auto reader = ConnectTo(*server);
    reader->WriteLn("full");
    EXPECT_EQ(reader->ReadDotStuffedLines(kWait), lines);
    EXPECT_EQ(reader->ReadLn(kWait), "Orvandel_Status_200");

    auto empty = ConnectTo(*server);
    empty->WriteLn("empty");
    // An empty list is just the closing line: a dot, CR and LF, 3 bytes.
    EXPECT_EQ(empty->Connection().ReadBytes(3, kWait), ".\r\n");
}

TEST(TcpTransfer, RawBytesOfTheAnnouncedSize) {
    std::string payload(300000, '\0');
    // The pattern runs 0, 7, 14 and so on. As 7 and 256 share no factor, each run of 256 bytes
    // holds every byte value, zero, CR and LF among them.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 256);
    TcpServerEvents events;
    events.on_execute = [&](TcpConnection& conn) {
        conn.WriteLn("Orvandel_Status_302");
        // The size goes ahead as a line of text, so the client knows how many raw bytes to take
        // before it returns to reading lines.
        conn.WriteLn(std::to_string(payload.size()));
        std::istringstream in(payload);
        conn.WriteStream(in, payload.size());
        conn.WriteBytes("\n\r\n", 3);  // bytes that look like line ends stay bytes
        conn.WriteLn("after");
        // Three bytes where ten are announced: the three are sent, then WriteStream throws Io. The
        // connection stays usable, so the handler can still send the name of the error.
        std::istringstream short_stream("abc");
        try {
            conn.WriteStream(short_stream, 10);
        } catch (const TcpError& e) {
            conn.WriteLn(TcpErrorKindName(e.Kind()));
        }
    };
    auto server = StartServer(events);
    auto client = ConnectTo(*server);
    EXPECT_EQ(client->ReadLn(kWait), "Orvandel_Status_302");
    const auto size = std::stoull(client->ReadLn(kWait));
    std::ostringstream received;
    client->ReadStream(received, size, kWait);
    EXPECT_EQ(received.str(), payload);
    char tail[3];
    client->ReadBytes(tail, 3, kWait);
    EXPECT_EQ(std::string(tail, 3), "\n\r\n");
    EXPECT_EQ(client->ReadLn(kWait), "after");
    EXPECT_EQ(client->Connection().ReadBytes(3, kWait), "abc");  // what the stream had, then the failure
    EXPECT_EQ(client->ReadLn(kWait), "Io");
}

// Everything the server sends until it closes the connection.
std::string ReadToClose(TcpClient& client) {
    std::string got;
    char c = 0;
    try {
        for (;;) {
            // One byte at a time, because the length is not known in advance. The close by the
            // server is the expected end; any other error, a time-out for instance, is thrown on
            // and fails the test.
            client.ReadBytes(&c, 1, kWait);
            got += c;
        }
    } catch (const TcpError& e) {
        if (e.Kind() != TcpErrorKind::ClosedByPeer) throw;
    }
    return got;
}

// Filler up to `before` bytes short of the end of the first transfer chunk, then `what`.
std::string AtChunkEnd(std::size_t before, std::string_view what) {
    std::string text;
    while (text.size() < kTransferChunk) text += "a log line with . and .. in it\n";
    // The cut leaves room for exactly `before` bytes in the first chunk. With before = 1 and CR
    // LF, the CR is the last byte of that chunk and the LF the first byte of the next.
    text.resize(kTransferChunk - before);
    text += what;
    text += "\nafter\n";
    return text;
}

// Several chunks of lines of every kind, the same on every run.
std::string ManyChunks() {
    // Valid characters of two, three and four bytes, a byte that is no character, dots at line
    // starts and bare line-end bytes. Joined at random, they also form combinations that no single
    // piece contains.
    const char* pieces[] = {"plain", ".dot", "..two", "Z\xC3\xBCrich", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF",
                            "", "\r\n", "\r", "\n", "\n.", "x"};
    std::mt19937 rng(12);
    // Both bounds are included, hence the minus 1. The fixed seed above makes a failure
    // repeatable.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    while (text.size() < 5 * kTransferChunk) text += pieces[pick(rng)];
    return text;
}

// Compares two ways of sending the same file: "old" loads it as a list of lines and sends that,
// "new" streams it from a descriptor in chunks. The list form is the reference, so the cases need
// no written-out expectation.
TEST(TcpTransfer, FileGoesOutAsTheDotStuffedLinesOfItsText) {
    test::TempFolder dir("qv_net");
    // "old PATH ASCII": the lines StringList reads from the file; "new PATH ASCII COUNT": the file itself.
    TcpServerEvents events;
    events.on_execute = [](TcpConnection& conn) {
        std::istringstream request(conn.ReadLn());
        std::string form, path;
        int ascii = 0;
        std::uint64_t count = 0;
        // Fields are split at blanks, so the path must not contain any. An "old" request has no
        // count and leaves it at 0, which that branch does not use.
        request >> form >> path >> ascii >> count;
        if (form == "old") {
            StringList lines;
            lines.LoadFromFile(path);
            conn.WriteDotStuffedLines(lines.ToVector(), ascii != 0);
            return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        conn.WriteDotStuffedFile(fd, count, ascii != 0);
        ::close(fd);
    };
    auto server = StartServer(events);
    const auto wire = [&](const std::string& request) {
        auto client = ConnectTo(*server);
        client->WriteLn(request);
        // The handler returns after one answer and the server closes, so this collects the
        // complete output with the closing dot line.
        return ReadToClose(*client);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Texts where reading by chunks could part from reading by lines: line ends, dots, byte-order
    // marks and characters that fall across the boundary. In "euro sign split 1+2" the byte E2
    // ends the first chunk and 82 AC open the second.
    const Case cases[] = {
        {"empty", ""},
        {"every line end", "one\ntwo\r\nthree\rfour\r\r\nfive\n\n\nlast without an end"},
        {"dots", ".\n..\n.a\n a.\n"},
        {"byte-order mark", "\xEF\xBB\xBF.first\nsecond"},
        {"half a byte-order mark", "\xEF\xBB"},
        {"a mark later on is text", "x\xEF\xBB\xBF\n"},
        {"characters", "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80 bad \xFF\xC3 cut \xE2\x82\nnext \xE2\x82\r\n"},
        {"CR LF across chunks", AtChunkEnd(1, "\r\n")},
        {"CR CR across chunks", AtChunkEnd(1, "\r\r")},
        {"dot line opening a chunk", AtChunkEnd(1, "\n.dot")},
        {"euro sign split 1+2", AtChunkEnd(1, "\xE2\x82\xAC")},
        {"euro sign split 2+1", AtChunkEnd(2, "\xE2\x82\xAC")},
        {"emoji split 1+3", AtChunkEnd(1, "\xF0\x9F\x98\x80")},
        {"emoji split 3+1", AtChunkEnd(3, "\xF0\x9F\x98\x80")},
        {"cut sequence across chunks", AtChunkEnd(1, "\xE2\x82x")},
        {"several chunks", ManyChunks()},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Named by index, because the case names contain blanks and would break the request.
        const std::string path = dir.Path("case" + std::to_string(i));
        test::PutFile(path, cases[i].text);
        for (const int ascii : {1, 0}) {
            const std::string args = " " + path + " " + std::to_string(ascii);
            EXPECT_EQ(wire("new" + args + " " + std::to_string(cases[i].text.size())), wire("old" + args))
                << cases[i].name << (ascii ? ", ASCII only" : "");
        }
    }

    // The count is the size taken when the file was opened: later lines are not sent, and a file that
    // has become shorter is sent as far as it goes.
    const std::string text = ManyChunks();
    const std::string full = dir.Path("full");
    const std::string head = dir.Path("head");
    test::PutFile(full, text);
    // The first half of the text as a file of its own. The cut may fall inside a character or
    // between CR and LF, and both forms must then treat the remainder alike.
    test::PutFile(head, text.substr(0, text.size() / 2));
    EXPECT_EQ(wire(fmt::format("new {} 1 {}", full, text.size() / 2)), wire(fmt::format("old {} 1", head)));
    EXPECT_EQ(wire(fmt::format("new {} 1 {}", full, text.size() + 1000)), wire(fmt::format("old {} 1", full)));
}

TEST(TcpServerLife, StopReportsConnectionsStillRunning) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    std::promise<std::string> failure;
    TcpServerEvents events;
    // The first line a client sends picks its role: "busy" waits on the promise and ignores its
    // connection, anything else goes on to a read that the stop can break off.
    events.on_execute = [&](TcpConnection& conn) {
        ++started;
        if (conn.ReadLn() == "busy") {
            conn.WriteLn("working");
            released.wait();  // a job that does not look at its connection
        } else {
            conn.ReadLn();  // blocked on its client until the stop closes it
        }
    };
    events.on_exception = [&](TcpConnection&, const std::exception& e) { failure.set_value(e.what()); };
    auto server = StartServer(events);

    auto busy = ConnectTo(*server);
    busy->WriteLn("busy");
    ASSERT_EQ(busy->ReadLn(kWait), "working");
    auto reading = ConnectTo(*server);
    reading->WriteLn("read");
    // The count rises before the handler has read its line, so the second connection may be in
    // either of its two reads when the stop comes. Both end the same way.
    ASSERT_TRUE(WaitUntil([&] { return started.load() == 2; }));

    std::uint64_t busy_id = 0;
    server->ForEachConnection([&](const std::shared_ptr<TcpConnection>& conn) {
        busy_id = conn->Id();  // accept order: the busy one comes first
        return false;
    });
    // Closing the connections frees the reading handler, but the busy one waits for the promise
    // and outlasts the 100 ms, so it alone is reported.
    const TcpStopReport report = server->Stop(100ms);
    ASSERT_EQ(report.still_running.size(), 1u);
    EXPECT_EQ(report.still_running[0].id, busy_id);
    EXPECT_EQ(report.still_running[0].peer.address, "127.0.0.1");
    auto why = failure.get_future();
    ASSERT_EQ(why.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(why.get(), "Not connected.");
    // The listener is closed, while Port() still gives the old number, so this connect is turned
    // down by the system.
    EXPECT_EQ(KindOf([&] { ConnectTo(*server); }), TcpErrorKind::ConnectFailed);
    release.set_value();
    // A second Stop is allowed: it finds nothing listening and waits for the handler released
    // above, which returns well within the bound.
    EXPECT_TRUE(server->Stop(kWait).still_running.empty());
}

TEST(TcpServerLife, PauseKeepsRunningConnectionsAndResumesOnTheSamePort) {
    auto server = StartServer(EchoEvents());
    const auto port = server->Port();
    auto running = ConnectTo(*server);
    // Connected but silent until after the pause, to show that a connection without traffic so far
    // survives it too.
    auto queued = ConnectTo(*server);
    running->WriteLn("first");
    ASSERT_EQ(running->ReadLn(kWait), "[first]");
    // A connect the kernel has not yet queued for accepting when the listener closes is reset, and
    // under load that window is wide enough to hit: the pause is tested on accepted connections.
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 2; }));

    server->StopListening();
    EXPECT_FALSE(server->IsListening());
    EXPECT_EQ(KindOf([&] { ConnectTo(*server); }), TcpErrorKind::ConnectFailed);
    running->WriteLn("still here");
    EXPECT_EQ(running->ReadLn(kWait), "[still here]");
    queued->WriteLn("queued");
    EXPECT_EQ(queued->ReadLn(kWait), "[queued]");

    server->StartListening();
    // The config asks for port 0, yet the second listen binds the port of the first, while
    // connections accepted before the pause are still open on it.
    EXPECT_EQ(server->Port(), port);
    auto later = ConnectTo(*server);
    later->WriteLn("back");
    EXPECT_EQ(later->ReadLn(kWait), "[back]");
}

TEST(TcpServerLife, ListenFailuresSayWhere) {
    auto server = StartServer(EchoEvents());
    TcpServerConfig same;
    same.port = server->Port();
    // Empty events are enough, since each callback is optional.
    TcpServer second(same, {});
    try {
        second.StartListening();
        FAIL() << "second listener on a busy port";
    } catch (const TcpError& e) {
        EXPECT_EQ(e.Kind(), TcpErrorKind::ListenFailed);
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(same.port)), std::string::npos) << e.what();
    }
    TcpServerConfig bad;
    bad.address = "my-host";
    // The address has to be numeric, so a host name fails as ListenFailed like a busy port does.
    // The server that never listened is destroyed without having anything to wait for.
    EXPECT_EQ(KindOf([&] { TcpServer(bad, {}).StartListening(); }), TcpErrorKind::ListenFailed);
}

TEST(TcpServerLife, ExtraLoopbackListenerSharesThePort) {
    TcpServerConfig config;
    config.address = "127.0.0.2";
    config.also_loopback = true;
    auto server = StartServer(EchoEvents(), config);
    for (const char* host : {"127.0.0.2", "127.0.0.1"}) {
        auto client = ConnectTo(*server, host);
        client->WriteLn(host);
        EXPECT_EQ(client->ReadLn(kWait), std::string("[") + host + "]");
    }
}

TEST(TcpServerLife, EndedConnectionThreadsAreJoinedWithoutAnotherConnection) {
    // Stacks beyond what the C library keeps for reuse (40 MiB in all) are unmapped once joined.
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    // 12 stacks of 8 MiB make 96 MiB. If 40 MiB stay in the cache, 56 MiB must still be given
    // back, comfortably more than the 32 MiB the check below asks for.
    constexpr int kBurst = 12;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> serving{0};
    std::atomic<bool> warmed{false};
    TcpServerEvents events;
    events.on_execute = [&](TcpConnection& conn) {
        if (conn.ReadLn() == "warm-up") {
            warmed = true;
            return;
        }
        ++serving;
        released.wait();
    };
    TcpServerConfig config;
    config.connection_stack_size = kStack;
    auto server = StartServer(events, config);
    // The joiner's first allocation can reserve a malloc arena of its own (64 MiB of virtual size):
    // one connection served first has it made before the size is taken.
    ConnectTo(*server)->WriteLn("warm-up");
    // The count alone would not do: it is also 0 before the warm-up connection has been admitted.
    ASSERT_TRUE(WaitUntil([&] { return warmed.load() && server->ConnectionCount() == 0; }));
    std::vector<std::unique_ptr<TcpClient>> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.push_back(ConnectTo(*server));
        burst.back()->WriteLn("x");
    }
    // Waits until the whole burst is inside its handlers, so that the 12 stacks exist together
    // when the size is taken.
    ASSERT_TRUE(WaitUntil([&] { return serving.load() == kBurst; }));
    const long busy = test::ProcessStatusKb("VmSize");
    release.set_value();
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 0; }));
    // The count reaches 0 just before the threads exit, so the joins may still be under way and
    // the size is polled. No further connection is made: the server's own joiner has to do the
    // work.
    EXPECT_TRUE(WaitUntil([&] { return test::ProcessStatusKb("VmSize") < busy - 32 * 1024; }))
        << "virtual size " << test::ProcessStatusKb("VmSize") << " KiB, " << busy << " KiB with the burst running";
}

// The stack size of the thread serving one connection, as the thread itself sees it.
std::size_t ServedStackSize(TcpServerConfig config) {
    std::promise<std::size_t> seen;
    TcpServerEvents events;
    events.on_execute = [&seen](TcpConnection&) {
        std::size_t bytes = 0;
        pthread_attr_t attr;
        // Reads the attributes of the running thread, not those it was asked for. On failure bytes
        // stays 0, which fails the lower bounds in the test below.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &bytes);
            pthread_attr_destroy(&attr);
        }
        seen.set_value(bytes);
    };
    auto server = StartServer(std::move(events), std::move(config));
    auto client = ConnectTo(*server);
    auto answer = seen.get_future();
    // Without an answer in time the result is 0 as well, so the caller's check fails instead of
    // the test hanging on the future.
    if (answer.wait_for(kWait) != std::future_status::ready) return 0;
    return answer.get();
}

// The C library may give a new thread a cached stack up to a few times larger than asked for, never
// a smaller one.
TEST(TcpServerLife, ConnectionThreadsHaveTheConfiguredStack) {
    constexpr std::size_t kMiB = 1024 * 1024;
    EXPECT_EQ(TcpServerConfig{}.connection_stack_size, kMiB);
    const std::size_t by_default = ServedStackSize({});
    EXPECT_GE(by_default, kMiB);
    // The upper bound would catch threads started with the usual Linux default of 8 MiB instead of
    // the configured 1 MiB.
    EXPECT_LT(by_default, 8 * kMiB);
    TcpServerConfig small;
    small.connection_stack_size = 128 * 1024;
    const std::size_t smaller = ServedStackSize(small);
    EXPECT_GE(smaller, 128u * 1024u);
#ifndef __SANITIZE_THREAD__  // ThreadSanitizer raises every thread's stack to a minimum of its own
    EXPECT_LT(smaller, kMiB);
#endif
    TcpServerConfig tiny;  // below the system minimum: the minimum
    tiny.connection_stack_size = 1;
    // A request of 1 byte is raised to the minimum; passed on as it is, it would be rejected and
    // the connection would get no thread.
    EXPECT_GE(ServedStackSize(tiny), static_cast<std::size_t>(PTHREAD_STACK_MIN));
}

TEST(TcpServerEventsTest, ContextDataSlotAndEventsAroundAFailingJob) {
    std::promise<std::string> failure;
    std::promise<std::pair<bool, int>> at_disconnect;  // connected?, data still there
    TcpServerEvents events;
    // Five times the default: 5 x 16384 = 81920, the number the client reads below. It shows that
    // a limit changed in on_connect holds in on_execute.
    events.on_connect = [](TcpConnection& conn) { conn.SetMaxLineLength(conn.MaxLineLength() * 5); };
    events.on_execute = [](TcpConnection& conn) {
        conn.SetData(std::make_shared<int>(42));
        conn.WriteLn(std::to_string(conn.MaxLineLength()));
        // Keeps the handler and its connection alive while the test visits the list; the "go" line
        // lets it run on into the exception.
        conn.ReadLn();
        throw Exception("job failed");
    };
    events.on_exception = [&](TcpConnection&, const std::exception& e) { failure.set_value(e.what()); };
    events.on_disconnect = [&](TcpConnection& conn) {
        // A copy of the slot, so the pointer from any_cast stays valid here. The cast gives null
        // for an empty slot, which is reported as 0.
        const std::any slot = conn.Data();
        const auto* data = std::any_cast<std::shared_ptr<int>>(&slot);
        at_disconnect.set_value({conn.Connected(), data ? **data : 0});
    };
    auto server = StartServer(events);
    auto client = ConnectTo(*server, "localhost");
    // The handler fills the data slot before it writes this line, so once the line has arrived the
    // visit below is sure to find the 42.
    EXPECT_EQ(client->ReadLn(kWait), "81920");

    int found = 0;
    server->ForEachConnection([&](const std::shared_ptr<TcpConnection>& conn) {
        const std::any data = conn->Data();
        if (const auto* value = std::any_cast<std::shared_ptr<int>>(&data)) found = **value;
        return true;
    });
    EXPECT_EQ(found, 42);

    client->WriteLn("go");
    auto why = failure.get_future();
    ASSERT_EQ(why.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(why.get(), "job failed");
    auto seen = at_disconnect.get_future();
    ASSERT_EQ(seen.wait_for(kWait), std::future_status::ready);
    // on_disconnect runs between the close and the clearing of the data: the connection already
    // reports false, and the 42 is still there.
    EXPECT_EQ(seen.get(), std::make_pair(false, 42));
    EXPECT_EQ(KindOf([&] { client->ReadLn(kWait); }), TcpErrorKind::ClosedByPeer);
}

TEST(TcpClientTest, ConnectFailuresAndUseWithoutConnection) {
    TcpClient client;
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(KindOf([&] { client.WriteLn("x"); }), TcpErrorKind::NotConnected);

    const ClosedPort closed;
    EXPECT_EQ(KindOf([&] { client.Connect("localhost", closed.Port(), kWait); }), TcpErrorKind::ConnectFailed);
    // The .invalid domain is reserved and does not resolve. A failed lookup gives the same kind as
    // a refused connect.
    EXPECT_EQ(KindOf([&] { client.Connect("no-such-host.invalid", 1998, kWait); }), TcpErrorKind::ConnectFailed);

    auto server = StartServer(EchoEvents());
    // The same client object connects after two failed attempts, so a failure leaves it usable.
    client.Connect("localhost", server->Port(), kWait);
    EXPECT_TRUE(client.Connected());
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    // The client closed the connection itself, so the kind is NotConnected and not ClosedByPeer.
    EXPECT_EQ(KindOf([&] { client.ReadLn(kWait); }), TcpErrorKind::NotConnected);
}

TEST(TcpText, AsciiOnlyTurnsEachCharacterIntoOneQuestionMark) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A complete character becomes one question mark whatever its length: two bytes in "Zürich",
    // four in the emoji. Bytes that form no complete character count singly, so the cut E2 82
    // gives two.
    for (const Case& c : {Case{"plain 7-bit ~", "plain 7-bit ~"}, Case{"Z\xC3\xBCrich", "Z?rich"},
                          Case{"\xE2\x82\xAC 5", "? 5"}, Case{"\xF0\x9F\x98\x80!", "?!"},
                          Case{"bad \xFF\xC3 end", "bad ?? end"}, Case{"cut \xE2\x82", "cut ??"}})
        EXPECT_EQ(ToAscii7(c.in), c.out) << c.in;

    TcpServerEvents events;
    events.on_execute = [](TcpConnection& conn) {
        conn.WriteLn("Gr\xC3\xBC\xC3\x9F" "e", true);
        conn.WriteLn("Gr\xC3\xBC\xC3\x9F" "e");
    };
    auto server = StartServer(events);
    auto client = ConnectTo(*server);
    EXPECT_EQ(client->ReadLn(kWait), "Gr??e");
    // Without the flag the bytes pass through unchanged.
    EXPECT_EQ(client->ReadLn(kWait), "Gr\xC3\xBC\xC3\x9F" "e");
}

}  // namespace
}  // namespace qv
