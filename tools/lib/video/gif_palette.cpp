// A GIF's palettes: each frame split, its own palette made of it, and the frame drawn in that palette.
#include "lib/video/gif_palette.h"

#include <cerrno>

#include "lib/video/video_format.h"

namespace tool {

// Both calls accept a null pointer, so an object never opened, or one whose Open failed halfway,
// is cleaned up here too. The source and sink belong to the graph and go with it.
GifPalette::~GifPalette() {
  Av().avfilter_graph_free(&graph_);
  Av().av_frame_free(&filtered_);
}

bool GifPalette::Open(int width, int height, AVRational aspect, std::string& error) {
  graph_ = Av().avfilter_graph_alloc();
  filtered_ = Av().av_frame_alloc();
  if (!graph_ || !filtered_) return OutOfMemory(error);
  // Set before any filter is created, as libavfilter requires.
  graph_->nb_threads = 1;
  const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                           ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGB24) +
                           ":time_base=1/100:pixel_aspect=" + std::to_string(aspect.num) + "/" +
                           std::to_string(aspect.den);
  int made = Av().avfilter_graph_create_filter(&source_, Av().avfilter_get_by_name("buffer"), "in", args.c_str(),
                                               nullptr, graph_);
  // Each step runs only while made is not negative, so the first error is the one reported at the
  // end.
  if (made >= 0)
    made = Av().avfilter_graph_create_filter(&sink_, Av().avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                             graph_);
  AVFilterInOut* outputs = Av().avfilter_inout_alloc();
  AVFilterInOut* inputs = Av().avfilter_inout_alloc();
  if (made >= 0 && outputs && inputs) {
    // Seen from outside the filter text: the source's output feeds its open input, and its open
    // output feeds the sink. The names are duplicated because avfilter_inout_free frees them.
    outputs->name = Av().av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = Av().av_strdup("out");
    inputs->filter_ctx = sink_;
    // One copy of each frame yields a palette of its own (stats_mode=single), and new=1 makes
    // paletteuse take up each new palette.
    made = Av().avfilter_graph_parse_ptr(
        graph_,
        "split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];[b][p]paletteuse=new=1:dither=none",
        &inputs, &outputs, nullptr);
  } else if (made >= 0) {
    made = AVERROR(ENOMEM);
  }
  Av().avfilter_inout_free(&inputs);
  Av().avfilter_inout_free(&outputs);
  if (made >= 0) made = Av().avfilter_graph_config(graph_, nullptr);
  if (made < 0) return AvFailed("cannot make the GIF's palette", made, error);
  return true;
}

bool GifPalette::Filter(AVFrame* frame, const std::function<bool(const AVFrame*)>& take, std::string& error) {
  // KEEP_REF leaves the caller's reference to frame intact.
  const int added = Av().av_buffersrc_add_frame_flags(source_, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
  if (added < 0) return AvFailed("cannot make the GIF's palette", added, error);
  for (;;) {
    const int got = Av().av_buffersink_get_frame(sink_, filtered_);
    // EAGAIN means the graph wants another frame, EOF that it is drained; neither is a failure.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return AvFailed("cannot make the GIF's palette", got, error);
    const bool sent = take(filtered_);
    // filtered_ is reused for the next frame, so take must make its own reference to anything it
    // keeps.
    Av().av_frame_unref(filtered_);
    if (!sent) return false;
  }
}

}  // namespace tool
