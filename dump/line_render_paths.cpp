// SPDX-License-Identifier: MIT
// The dump line rendering's path in use and the run's renderers: the
// fastest path this machine runs unless a test chose one, the renderers of
// full lines and of the partial line made for the run's radix and name
// line on it, and the run's position, which every line steps.
#include "dump/line_render.h"

#include <cassert>
#include <cstdint>

#include "dump/line_render_lines.h"
#include "dump/line_render_position.h"

namespace {

using line_render::FullLinesRenderer;
using line_render::PartialLineRenderer;

struct Run {
  // The run's renderers of a full and of a partial line, made for its
  // radix and name line on the path in use; chosen before the first line.
  FullLinesRenderer fullLines;
  PartialLineRenderer partialLine;
  // The position of the line last written.
  line_render::PositionText position;
  RenderPath path;
  bool pathChosen;  // the fastest available, or a test's
};
constinit Run run{};

// The fastest path the machine has, unless one was chosen; the paths stand
// in the order of their speed.
RenderPath PathInUse() {
  if (run.pathChosen) return run.path;
  RenderPath fastest = RenderPath::Portable;
  for (RenderPath path : kRenderPaths)
    if (RenderPathAvailable(path)) fastest = path;
  run.path = fastest;
  run.pathChosen = true;
  return fastest;
}

}  // namespace

bool RenderPathAvailable(RenderPath path) {
  switch (path) {
    case RenderPath::Portable: return true;
    case RenderPath::Avx2: return line_render::Avx2Runs();
  }
  return false;
}

RenderPath CurrentRenderPath() { return PathInUse(); }

void UseRenderPath(RenderPath path) {
  assert(RenderPathAvailable(path) && "a path the machine can run");
  run.path = path;
  run.pathChosen = true;
}

void ChooseLineRenderer(std::int16_t radix, bool showChars) {
  run.partialLine = line_render::PartialLine(radix, showChars);
  switch (PathInUse()) {
    case RenderPath::Portable: run.fullLines = line_render::PortableFullLines(radix, showChars); return;
    case RenderPath::Avx2: run.fullLines = line_render::Avx2FullLines(radix, showChars); return;
  }
  assert(false && "the path is available");
}

// A full line goes to the run's renderer of full lines, made for its radix
// and name line, so its columns are written without a count or a choice to
// test.
void WriteDumpLine(const DumpLine& line) {
  assert(line.length >= 1 && line.length <= kLineBytes && "a line shows 1 to 15 bytes");
  assert(run.fullLines != nullptr && "ChooseLineRenderer runs before the first line");
  if (line.length == kLineBytes) [[likely]] {
    run.fullLines(run.position, line, 1);
    return;
  }
  run.partialLine(run.position, line);
}

void WriteDumpLines(const DumpLine& first, std::int64_t count) {
  assert(first.length == kLineBytes && count >= 1 && "one full line or more");
  assert(run.fullLines != nullptr && "ChooseLineRenderer runs before the first line");
  run.fullLines(run.position, first, count);
}
