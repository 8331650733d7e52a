// SPDX-License-Identifier: MIT
// The whole dump, run by the program's own entry on random contents and
// options, compared byte for byte with a model of the rules written here.
//
// Each input makes a file (or the bytes a FIFO is fed with, in random
// chunks by a writer thread that pauses now and then until the program
// waits for it), with runs of repeated lines laid on the line
// grid that SKIP gives, sizes near 15, 128, 20,480 and 163,840 and their
// multiples, and a command line with some of NUMBER, SKIP, CHARS and FORMAT
// in various spellings. RunProgram runs it on the program's thread, the
// date and time from the fixed clock, and writes the dump to out.txt. What
// out.txt holds must be exactly the header, the lines and the end marks
// that the model gives: the scan (skip phase, lines of 15 while the count
// is positive, full lines held back when they repeat the line before, the
// note in front of the next line printed or at the end, the end-of-file
// mark only when the input ended while bytes were still wanted) written
// out here; the lines themselves laid out by the tests' reference
// (tests/dump_reference.h). Nothing may reach the console and the run ends
// with status 0.
//
// The driver's argument tables live as long as the process, as the
// program's own: a row keeps what the last run that typed it stored. The
// model keeps the same record, so an option left out takes the value an
// earlier input typed (its default until then).
//
// The FIFO's reads go through a table of system calls of the target's own
// (platform/base/system_calls.h): each read delivers at most a random piece, and
// a read that finds the FIFO empty while its writer pauses is one that
// waits. There the output must already hold the header and every line that
// the bytes delivered so far complete, and nothing more: the model's text
// for those bytes, without a held-back note, a part line or an end mark.
//
// Now and then the FIFO carries records, as a datagram or sequenced-packet
// socket does: each chunk the writer sends is one record, and a read hands
// over one record whole, or cuts it and drops the rest, as such a socket
// does when the read offers too little room. The program must offer room
// for a whole read (64 KiB at least), so a record of up to 64 KiB is never
// cut: a cut one is a finding.
//
// A FIFO named as the input is one the existence test answers for without
// opening it; were it opened there, the writer's bytes would go to that open
// and the input's open would wait for a second writer: the fuzzer reports
// that as a timeout in OpenInput.
//
// Input: choice bytes, read as the command line and the contents are built
// (CommandLine, Contents, Chunks); when they run out, a generator seeded by
// the input goes on.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dump/driver.h"
#include "fuzz_support.h"
#include "platform/base/system_calls.h"
#include "platform/process/clock.h"
#include "platform/process/command_line.h"
#include "tests/dump_reference.h"

namespace {

constexpr std::size_t kLine = 15;
constexpr std::size_t kBlock = 20480;
constexpr std::size_t kBigRead = 8 * kBlock;  // 163,840: a regular file's largest read
constexpr std::size_t kLeastRoom = 65536;     // the least room a stream's read offers

// What the option rows hold: defaults until an input types them.
struct Rows {
  std::int32_t number = 150;
  bool numberGiven = false;
  std::int32_t skip = 0;
  bool chars = true;
  int radix = 16;
};

// The FIFO's writer: a thread of its own that feeds each piped input in
// chunks, pausing behind those marked until the program waits for more
// (or the run is over), and closes its end.
struct Writer {
  pthread_t thread{};
  sem_t start;
  sem_t done;
  sem_t resume;
  const std::string* bytes = nullptr;
  const std::vector<std::size_t>* chunks = nullptr;
  const std::vector<bool>* pauses = nullptr;  // pause behind chunk i
  std::atomic<bool> runOver{false};
  // Set while the writer waits on resume; whoever clears it posts resume.
  std::atomic<bool> pausing{false};
};

// The program's reads of the FIFO, through the target's table.
struct Reads {
  platform::SystemCalls calls{};
  const std::vector<std::size_t>* pieces = nullptr;  // the most each read delivers, in turn
  // With records: where each ends in the bytes, in turn; a read hands over
  // the rest of the current one.
  const std::vector<std::size_t>* recordEnds = nullptr;
  std::size_t next = 0;
  int count = 0;              // reads of the FIFO in this run
  std::size_t delivered = 0;  // bytes they delivered
  int waits = 0;              // reads that found it empty while the writer paused
};

struct Run;

struct Target {
  std::string folder;         // host path, also the current folder
  std::string folderDos;      // C:\... upper-cased, as the header shows it
  std::string folderHostDos;  // C:\... spelled as the host spells it
  Rows rows;
  Writer writer;
  Reads reads;
  std::string tail;          // the command line of the run
  const Run* run = nullptr;  // the piped run under way, for the checks at its waits
  const std::string* bytes = nullptr;
} target;

// --- Choices ------------------------------------------------------------

// The input's bytes one at a time; once they run out, a generator seeded
// by the input goes on, so every input makes some content.
struct Choices {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint64_t state;

  Choices(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {
    state = 0x9E3779B97F4A7C15ull ^ length;
    for (std::size_t i = 0; i < length; ++i) state = (state ^ bytes[i]) * 0x100000001B3ull;
  }

  // Random bytes for the contents (not steered by the fuzzer).
  std::uint64_t Random() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  int Byte() { return at < size ? data[at++] : static_cast<int>(Random() & 0xFF); }
  int Below(int limit) { return Byte() % limit; }
  int Word() { return Byte() << 8 | Byte(); }
};

// A size or a count near one of the scan's edges.
std::int64_t NearAnEdge(Choices& choices) {
  int delta = choices.Below(9) - 4;
  switch (choices.Below(6)) {
    case 0: return choices.Below(48);
    case 1: return static_cast<std::int64_t>(kLine) * choices.Below(24) + delta;
    case 2: return 128 * (1 + choices.Below(24)) + delta;
    case 3: return static_cast<std::int64_t>(kBlock) * (1 + choices.Below(9)) + delta;
    case 4: return static_cast<std::int64_t>(kBigRead) * (1 + choices.Below(2)) + delta;
    default: return choices.Word();
  }
}

// --- Contents -----------------------------------------------------------

// Random bytes, runs of one byte, and runs of a repeated line laid on the
// line grid (now and then one line of the run changed in one byte).
std::string Contents(Choices& choices, std::size_t size, std::size_t skip) {
  // Lines start at the first byte behind the skipped ones.
  std::size_t grid = skip < size ? skip : 0;
  std::string bytes;
  bytes.reserve(size);
  auto randomByte = [&] { return static_cast<char>(choices.Random() & 0xFF); };
  while (bytes.size() < size) {
    switch (choices.Below(4)) {
      case 0: {
        std::size_t length = 1 + choices.Random() % 64;
        for (std::size_t i = 0; i < length; ++i) bytes += randomByte();
        break;
      }
      case 1: bytes.append(1 + choices.Random() % 2000, static_cast<char>(choices.Byte())); break;
      default: {
        // Up to the next line's start, then the run.
        while (bytes.size() < grid || (bytes.size() - grid) % kLine != 0) bytes += randomByte();
        std::string line;
        bool plain = choices.Below(2) == 0;  // a line of one byte repeated
        char fill = static_cast<char>(choices.Byte());
        for (std::size_t i = 0; i < kLine; ++i) line += plain ? fill : randomByte();
        int kind = choices.Below(8);
        std::size_t lines = kind == 0 ? 1 + choices.Random() % 3000 : 1 + choices.Random() % 100;
        std::size_t changed = choices.Below(3) == 0 ? choices.Random() % lines : lines;
        for (std::size_t i = 0; i < lines; ++i) {
          std::string copy = line;
          if (i == changed) copy[choices.Random() % kLine] ^= static_cast<char>(1 + choices.Random() % 255);
          bytes += copy;
        }
        break;
      }
    }
  }
  bytes.resize(size);
  return bytes;
}

// --- The model ----------------------------------------------------------

struct Run {
  Rows rows;  // after this run's options
  bool piped;
  std::string name;  // the input's file name in the folder
  platform::DosDate date;
  platform::DosTime time;
};

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string Header(const Run& run) {
  char year[8];
  std::snprintf(year, sizeof year, "%04d", run.date.year);
  return std::string(" BYTELENS v. 1.1        At: ") + year + "-" + TwoDigits(run.date.month) + "-" +
         TwoDigits(run.date.day) + "  " + TwoDigits(run.time.hour) + ":" + TwoDigits(run.time.minute) +
         "\r\n    Of file: " + target.folderDos + "\\" + run.name + "\r\n";
}

// The dump the rules give for the bytes. With ended false, the bytes are
// those delivered so far: the text stops behind the last line they
// complete, without a held-back note, a part line or an end mark.
std::string Expected(const Run& run, const std::string& bytes, bool ended = true) {
  const Rows& rows = run.rows;
  std::int64_t count = rows.number;
  // Without the name lines the default count is doubled; a typed one stays.
  if (!rows.chars && !rows.numberGiven) count *= 2;
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  const std::int64_t first = static_cast<std::int64_t>(rows.skip) + 1;
  const auto radix = static_cast<std::int16_t>(rows.radix);

  std::string text = Header(run);
  std::int64_t at = rows.skip;  // 0-based: the next byte of the input
  std::string previous;
  bool pending = false;
  std::string partial;
  while (count > 0 && at < size) {
    std::int64_t length = size - at < static_cast<std::int64_t>(kLine) ? size - at : kLine;
    std::string line = bytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    std::int64_t position = at + 1;
    at += length;
    if (length < static_cast<std::int64_t>(kLine)) {
      partial = line;  // the input ended inside this line
      break;
    }
    count -= kLine;
    if (position != first && line == previous) {
      pending = true;
      continue;
    }
    text += dump_run::ReferenceLines(line, position, pending, rows.chars, radix);
    previous = line;
    pending = false;
  }
  if (!ended) return text;
  if (count > 0) {
    if (!partial.empty()) {
      text += dump_run::ReferenceLines(partial, at - static_cast<std::int64_t>(partial.size()) + 1, pending,
                                       rows.chars, radix);
    } else if (pending) {
      text += " - Above line repeated - \r\n";
    }
    return text + " --- EOF --- \r\n";
  }
  if (pending) text += " - Above line repeated - \r\n";
  return text;
}

// --- The command line ---------------------------------------------------

// A number as the parser reads it: decimal, or hexadecimal behind "$".
std::string NumberText(Choices& choices, std::int64_t value) {
  char text[24];
  if (value >= 0 && choices.Below(4) == 0) {
    std::snprintf(text, sizeof text, choices.Below(2) == 0 ? "$%llX" : "$%llx",
                  static_cast<unsigned long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  }
  return text;
}

// An option's name: a prefix of it that is still unique, in any case.
std::string OptionName(Choices& choices, std::string_view name) {
  std::size_t length = 1 + static_cast<std::size_t>(choices.Below(static_cast<int>(name.size())));
  std::string text(name.substr(0, length));
  if (choices.Below(2) == 0)
    for (char& letter : text) letter = static_cast<char>(letter - 'A' + 'a');
  return text;
}

// The input's name: relative, from the folder's drive root, through "." and
// ".." (the sub folder), in any case; the same file and the same full path.
std::string InputSpelling(Choices& choices, const std::string& name) {
  std::string spelled;
  bool fromRoot = false;
  switch (choices.Below(4)) {
    case 0: spelled = name; break;
    case 1: spelled = ".\\" + name; break;
    case 2: spelled = "SUB\\..\\" + name; break;
    default:
      spelled = name;
      fromRoot = true;
      break;
  }
  for (char& letter : spelled)
    if (letter >= 'A' && letter <= 'Z' && choices.Below(2) == 0) letter = static_cast<char>(letter + 32);
  // From the root, the folders on the way are spelled as the host spells
  // them: the way may pass through a shared folder (/tmp), where only the
  // exact spelling reaches an entry. The open takes no more than 79.
  if (fromRoot && target.folderHostDos.size() + 1 + spelled.size() <= 79)
    spelled = target.folderHostDos + "\\" + spelled;
  return spelled;
}

// Builds the command line and the run's rows.
std::string CommandLine(Choices& choices, Run& run, std::int64_t size) {
  std::vector<std::string> options;
  if (choices.Below(3) != 0) {
    std::int64_t number = NearAnEdge(choices);
    if (choices.Below(8) == 0) number = choices.Below(2) == 0 ? 2147483647 : -choices.Below(300);
    if (choices.Below(4) == 0) number = size + choices.Below(33) - 16;
    run.rows.number = static_cast<std::int32_t>(number);
    run.rows.numberGiven = true;
    options.push_back("/" + OptionName(choices, "NUMBER") + ":" + NumberText(choices, number));
  }
  if (choices.Below(2) == 0) {
    std::int64_t skip = NearAnEdge(choices);
    if (choices.Below(4) == 0) skip = size + choices.Below(33) - 16;
    if (skip < 0) skip = 0;
    run.rows.skip = static_cast<std::int32_t>(skip);
    options.push_back("/" + OptionName(choices, "SKIP") + ":" + NumberText(choices, skip));
  }
  if (choices.Below(2) == 0) {
    constexpr const char* kValues[] = {"", ":ON", ":OFF", ":on", ":Off"};
    int value = choices.Below(5);
    run.rows.chars = value != 2 && value != 4;
    options.push_back("/" + OptionName(choices, "CHARS") + kValues[value]);
  }
  if (choices.Below(2) == 0) {
    constexpr const char* kValues[] = {"HEX", "OCT", "DEC", "h", "o", "De", "he", "oC", "dec"};
    constexpr int kRadix[] = {16, 8, 10, 16, 8, 10, 16, 8, 10};
    int value = choices.Below(9);
    run.rows.radix = kRadix[value];
    options.push_back("/" + OptionName(choices, "FORMAT") + ":" + kValues[value]);
  }
  if (choices.Below(8) == 0) options.push_back(choices.Below(2) == 0 ? "/T:ON" : "/TEST:off");

  std::string line = InputSpelling(choices, run.name) + " out.txt";
  for (const std::string& option : options) line += (choices.Below(4) == 0 ? "" : " ") + option;
  return line;
}

// --- The FIFO's writer --------------------------------------------------

void* Feed(void*) {
  // The program may close the FIFO before it is read to its end: the write
  // then fails with EPIPE, and the signal stays blocked on this thread.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  Writer& writer = target.writer;
  for (;;) {
    while (sem_wait(&writer.start) != 0) {
    }
    // Opened once the program opens its end; a run that never does (it
    // failed first) leaves nothing to feed.
    int descriptor = -1;
    while (descriptor < 0) {
      descriptor = open("pipe.in", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (descriptor >= 0 || errno != ENXIO || writer.runOver) break;
      sched_yield();
    }
    if (descriptor >= 0) {
      fcntl(descriptor, F_SETFL, 0);
      std::size_t done = 0;
      for (std::size_t at = 0; at < writer.chunks->size(); ++at) {
        if (done >= writer.bytes->size()) break;
        std::size_t chunk = (*writer.chunks)[at];
        std::size_t length = chunk < writer.bytes->size() - done ? chunk : writer.bytes->size() - done;
        // Marked before the write, so that a read that empties the FIFO
        // behind it finds the mark; never behind the last chunk, whose end
        // is no wait.
        bool pause = (*writer.pauses)[at] && done + length < writer.bytes->size();
        if (pause) writer.pausing = true;
        ssize_t put = write(descriptor, writer.bytes->data() + done, length);
        if (put > 0) done += static_cast<std::size_t>(put);
        if (pause) {
          // Cleared by a read, or at the end of the run, with a post; once
          // the run is over (or the write failed) nobody else may clear it.
          bool alone = (writer.runOver || put <= 0) && writer.pausing.exchange(false);
          if (!alone)
            while (sem_wait(&writer.resume) != 0) {
            }
        }
        if (put <= 0) break;
      }
      close(descriptor);
      timespec none{0, 0};
      sigtimedwait(&pipeSignal, nullptr, &none);
    }
    sem_post(&writer.done);
  }
}

// Pieces for the program's reads: single bytes, a line and around it, 100,
// around a block, or no limit.
std::vector<std::size_t> ReadPieces(Choices& choices) {
  std::vector<std::size_t> pieces;
  for (int piece = 0; piece < 16; ++piece) {
    switch (choices.Below(6)) {
      case 0: pieces.push_back(1); break;
      case 1: pieces.push_back(kLine - 1 + choices.Below(3)); break;
      case 2: pieces.push_back(100); break;
      case 3: pieces.push_back(kBlock - 1 + choices.Below(3)); break;
      case 4: pieces.push_back(1 + choices.Random() % 5000); break;
      default: pieces.push_back(kBlock * 8); break;
    }
  }
  return pieces;
}

// The FIFO's reads: at most the next piece each; a read that finds the FIFO
// empty while the writer pauses waits, and the output is checked first.
void CheckAtAWait();

// One record whole: the rest of the current one, read on until it is all
// there (the writer sends it with one write, which a FIFO may pass on in
// parts). A read with less room than the record cuts it: a finding.
ssize_t ReadRecord(int descriptor, void* buffer, std::size_t size) {
  Reads& reads = target.reads;
  const std::vector<std::size_t>& ends = *reads.recordEnds;
  while (reads.next < ends.size() && ends[reads.next] <= reads.delivered) ++reads.next;
  if (reads.next == ends.size()) return read(descriptor, buffer, size);
  std::size_t record = ends[reads.next] - reads.delivered;
  if (size < record) {
    std::fprintf(stderr, "command line: %s\na read offered %zu bytes for a record of %zu after %zu bytes\n",
                 target.tail.c_str(), size, record, reads.delivered);
    fuzz::Fail("a record was cut: the read offered less than a whole read");
  }
  std::size_t got = 0;
  while (got < record) {
    ssize_t piece = read(descriptor, static_cast<char*>(buffer) + got, record - got);
    if (piece <= 0) break;
    got += static_cast<std::size_t>(piece);
  }
  reads.delivered += got;
  return static_cast<ssize_t>(got);
}

ssize_t ReadFifo(int descriptor, void* buffer, std::size_t size) {
  struct stat status;
  Reads& reads = target.reads;
  if (fstat(descriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) return read(descriptor, buffer, size);
  ++reads.count;
  int unread = 0;
  if (reads.count > 1 && target.writer.pausing && ioctl(descriptor, FIONREAD, &unread) == 0 && unread == 0) {
    ++reads.waits;
    CheckAtAWait();
    if (target.writer.pausing.exchange(false)) sem_post(&target.writer.resume);
  }
  if (reads.recordEnds != nullptr) return ReadRecord(descriptor, buffer, size);
  std::size_t most = (*reads.pieces)[reads.next++ % reads.pieces->size()];
  if (size > most) size = most;
  ssize_t got = read(descriptor, buffer, size);
  if (got > 0) reads.delivered += static_cast<std::size_t>(got);
  return got;
}

// Chunk sizes that end everywhere: single bytes, around a block, odd ones.
// As records they are at most the least room, and now and then just that.
std::vector<std::size_t> Chunks(Choices& choices, std::size_t size, bool records) {
  std::vector<std::size_t> chunks;
  std::size_t total = 0;
  while (total < size) {
    std::size_t chunk = 0;
    switch (choices.Below(records ? 6 : 5)) {
      case 0: chunk = 1 + choices.Below(16); break;
      case 1: chunk = kBlock - 1 + choices.Below(3); break;
      case 2: chunk = 4099; break;
      case 5: chunk = kLeastRoom - static_cast<std::size_t>(choices.Below(2)); break;
      default: chunk = 1 + choices.Random() % (records ? kLeastRoom : 70000); break;
    }
    chunks.push_back(chunk);
    total += chunk;
  }
  return chunks;
}

// --- The run ------------------------------------------------------------

std::string ReadAll(const char* name) {
  std::string text;
  int descriptor = open(name, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) fuzz::Fail("cannot open out.txt");
  char chunk[65536];
  for (;;) {
    ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(descriptor);
  return text;
}

void WriteInput(const std::string& bytes) {
  int descriptor = open("in.bin", O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor < 0) fuzz::Fail("cannot open in.bin");
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put <= 0) fuzz::Fail("cannot write in.bin");
    done += static_cast<std::size_t>(put);
  }
  close(descriptor);
}

void RunTheProgram(void*) {
  platform::UseCommandLine(target.tail);
  RunProgram();
}

// Where the output first differs from the model, for the report.
void ReportDifference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::size_t from = at < 160 ? 0 : at - 160;
  std::fprintf(stderr, "command line: %s\noutput %zu bytes, model %zu; first difference at %zu\n",
               target.tail.c_str(), got.size(), want.size(), at);
  std::fprintf(stderr, "--- output:\n%s\n--- model:\n%s\n---\n", got.substr(from, 320).c_str(),
               want.substr(from, 320).c_str());
}

// The program waits for the writer: its output holds the header and the
// lines that the bytes delivered complete (the byte source wrote the
// channel's buffer before this read, which would wait), and nothing more.
void CheckAtAWait() {
  std::string got = ReadAll("out.txt");
  std::string want = Expected(*target.run, target.bytes->substr(0, target.reads.delivered), false);
  if (got == want) return;
  std::fprintf(stderr, "at a wait after %zu bytes delivered in %d reads:\n", target.reads.delivered,
               target.reads.count);
  ReportDifference(got, want);
  fuzz::Fail("the output at a wait is not the lines delivered");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target.folder = fuzz::MakeFolder("dump");
  if (chdir(target.folder.c_str()) != 0) fuzz::Fail("cannot enter the folder");
  target.folderDos = "C:";
  target.folderHostDos = "C:";
  for (char character : target.folder) {
    if (character == '/') character = '\\';
    target.folderHostDos += character;
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 32);
    target.folderDos += character;
  }
  for (const char* name : {"in.bin", "out.txt"}) {
    int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) fuzz::Fail("cannot make the files");
    close(descriptor);
  }
  if (mkdir("sub", 0755) != 0 || mkfifo("pipe.in", 0644) != 0) fuzz::Fail("cannot make the folder's entries");
  fuzz::UseConsolePipe();
  sem_init(&target.writer.start, 0, 0);
  sem_init(&target.writer.done, 0, 0);
  sem_init(&target.writer.resume, 0, 0);
  target.reads.calls = platform::HostSystemCalls();
  target.reads.calls.read = ReadFifo;
  if (pthread_create(&target.writer.thread, nullptr, Feed, nullptr) != 0) fuzz::Fail("no writer thread");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Choices choices(data, size);
  Run run{target.rows, choices.Below(3) == 0, "", {}, {}};
  run.name = run.piped ? "PIPE.IN" : "IN.BIN";
  run.date = {static_cast<std::uint16_t>(1980 + choices.Below(120)),
              static_cast<std::uint8_t>(1 + choices.Below(12)),
              static_cast<std::uint8_t>(1 + choices.Below(31))};
  run.time = {static_cast<std::uint8_t>(choices.Below(24)), static_cast<std::uint8_t>(choices.Below(60)),
              static_cast<std::uint8_t>(choices.Below(60))};
  std::int64_t length = NearAnEdge(choices);
  if (length < 0) length = 0;
  target.tail = CommandLine(choices, run, length);
  std::string bytes =
      Contents(choices, static_cast<std::size_t>(length), static_cast<std::size_t>(run.rows.skip));

  platform::UseFixedClock(run.date, run.time);
  std::vector<std::size_t> chunks;
  std::vector<bool> pauses;
  std::vector<std::size_t> pieces;
  std::vector<std::size_t> recordEnds;
  if (run.piped) {
    bool records = choices.Below(3) == 0;
    chunks = Chunks(choices, bytes.size(), records);
    for (std::size_t at = 0; at < chunks.size(); ++at) pauses.push_back(choices.Below(3) == 0);
    pieces = ReadPieces(choices);
    for (std::size_t at = 0, end = 0; records && at < chunks.size() && end < bytes.size(); ++at) {
      end = end + chunks[at] < bytes.size() ? end + chunks[at] : bytes.size();
      recordEnds.push_back(end);
    }
    target.writer.bytes = &bytes;
    target.writer.chunks = &chunks;
    target.writer.pauses = &pauses;
    target.writer.runOver = false;
    target.reads = Reads{target.reads.calls, &pieces, records ? &recordEnds : nullptr};
    target.run = &run;
    target.bytes = &bytes;
    platform::UseSystemCalls(&target.reads.calls);
    sem_post(&target.writer.start);
  } else {
    WriteInput(bytes);
  }
  fuzz::ProgramRun ran = fuzz::RunOnProgramThread(RunTheProgram, nullptr);
  if (run.piped) {
    platform::UseSystemCalls(nullptr);
    target.writer.runOver = true;
    if (target.writer.pausing.exchange(false)) sem_post(&target.writer.resume);
    while (sem_wait(&target.writer.done) != 0) {
    }
  }
  // The rows keep what this run typed, whatever came of it.
  target.rows = run.rows;

  std::string console = fuzz::ConsoleText();
  if (!console.empty()) {
    std::fprintf(stderr, "command line: %s\nconsole: %s\n", target.tail.c_str(), console.c_str());
    fuzz::Fail("the dump wrote to the console");
  }
  if (!ran.ended || ran.status != 0) fuzz::Fail("the dump did not end the program with status 0");
  std::string got = ReadAll("out.txt");
  std::string want = Expected(run, bytes);
  if (got != want) {
    ReportDifference(got, want);
    fuzz::Fail("the dump differs from the rules");
  }
  return 0;
}
