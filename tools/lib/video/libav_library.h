// ffmpeg's libraries found at run time through the dynamic linker, so that only a capture of a video loads them.
#pragma once

#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/sha.h>
#include <libswscale/swscale.h>
}

#include "platform/shared_library.h"

namespace tool {

// Every function of the libraries that the video encoder and reader call, by the library that has it.
// clang-format off
#define INTRO_AVUTIL_FUNCTIONS(X) \
  X(av_dict_free) \
  X(av_dict_get) \
  X(av_dict_set) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_get_buffer) \
  X(av_frame_make_writable) \
  X(av_frame_unref) \
  X(av_free) \
  X(av_freep) \
  X(av_image_get_linesize) \
  X(av_log_set_level) \
  X(av_malloc) \
  X(av_mallocz) \
  X(av_opt_set_int) \
  X(av_pix_fmt_desc_get) \
  X(av_sha_alloc) \
  X(av_sha_final) \
  X(av_sha_init) \
  X(av_sha_update) \
  X(av_strdup) \
  X(av_strerror)
#define INTRO_AVCODEC_FUNCTIONS(X) \
  X(av_grow_packet) \
  X(av_new_packet) \
  X(av_packet_alloc) \
  X(av_packet_copy_props) \
  X(av_packet_free) \
  X(av_packet_make_writable) \
  X(av_packet_rescale_ts) \
  X(av_packet_unref) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_encoder_by_name) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_from_context) \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame) \
  X(avcodec_receive_packet) \
  X(avcodec_send_frame) \
  X(avcodec_send_packet)
#define INTRO_AVFORMAT_FUNCTIONS(X) \
  X(av_find_best_stream) \
  X(av_read_frame) \
  X(av_write_frame) \
  X(av_write_trailer) \
  X(avformat_alloc_context) \
  X(avformat_alloc_output_context2) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_free_context) \
  X(avformat_new_stream) \
  X(avformat_open_input) \
  X(avformat_write_header) \
  X(avio_alloc_context) \
  X(avio_closep) \
  X(avio_context_free) \
  X(avio_open)
#define INTRO_AVFILTER_FUNCTIONS(X) \
  X(av_buffersink_get_frame) \
  X(av_buffersrc_add_frame_flags) \
  X(avfilter_get_by_name) \
  X(avfilter_graph_alloc) \
  X(avfilter_graph_config) \
  X(avfilter_graph_create_filter) \
  X(avfilter_graph_free) \
  X(avfilter_graph_parse_ptr) \
  X(avfilter_inout_alloc) \
  X(avfilter_inout_free)
#define INTRO_SWSCALE_FUNCTIONS(X) \
  X(sws_freeContext) \
  X(sws_getCoefficients) \
  X(sws_getContext) \
  X(sws_scale) \
  X(sws_setColorspaceDetails)
// clang-format on

struct LibavLibrary {
#define INTRO_AV_POINTER(name) decltype(&::name) name = nullptr;
  INTRO_AVUTIL_FUNCTIONS(INTRO_AV_POINTER)
  INTRO_AVCODEC_FUNCTIONS(INTRO_AV_POINTER)
  INTRO_AVFORMAT_FUNCTIONS(INTRO_AV_POINTER)
  INTRO_AVFILTER_FUNCTIONS(INTRO_AV_POINTER)
  INTRO_SWSCALE_FUNCTIONS(INTRO_AV_POINTER)
#undef INTRO_AV_POINTER
};

// One library by the name it is installed under, loaded for the life of the process as a linked
// one would be (platform/shared_library.h); find looks up its functions. False and error,
// naming the Debian package, when it is missing or lacks one of them.
bool OpenVideoLibrary(const char* soname, const char* package, std::string& error,
                      const std::function<void(platform::SharedLibrary&)>& find);

// Loads the libraries of the versions the tool was built against, once; false and error (which
// names the library and the Debian package that has it) when one is missing.
bool LoadLibav(std::string& error);

// The functions, once LoadLibav has succeeded.
const LibavLibrary& Av();

}  // namespace tool
