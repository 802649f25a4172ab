// Video file writer on libavformat/libavcodec: RGB frames go through swscale to
// YUV 4:2:0, the music through swresample and a FIFO cut to the audio encoder's
// frame size. The encoders run on their own threads.
#include "output/video.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <strings.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kMusicRate = 44100;

using Container = VideoContainer;

}  // namespace

struct VideoWriter {
  std::string path, partPath;
  const Container* container = nullptr;
  int width = 0, height = 0, scale = 1;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  std::vector<uint8_t> enlarged;     // the frame after whole-pixel enlargement
  uint8_t** converted = nullptr;     // resampler output, planes per the encoder's format
  int convertedCapacity = 0;
  int64_t framesSent = 0, samplesSent = 0;
  int64_t audioShift = 0;  // added to the audio packets' times, in samples
  int fd = -1;             // the temporary file, created before FFmpeg opens it
  bool fileOpen = false;
};

namespace {

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool failAv(std::string* error, const VideoWriter* w, const char* what, int code) {
  return fail(error, "video " + w->path + ": " + what + ": " + avError(code));
}

void freeWriter(VideoWriter* w, bool removePart) {
  if (w->format) {
    if (w->fileOpen) avio_closep(&w->format->pb);
    avformat_free_context(w->format);
  }
  avcodec_free_context(&w->video);
  avcodec_free_context(&w->audio);
  sws_freeContext(w->sws);
  swr_free(&w->swr);
  if (w->fifo) av_audio_fifo_free(w->fifo);
  av_frame_free(&w->picture);
  av_packet_free(&w->packet);
  if (w->converted) av_freep(&w->converted[0]);
  av_freep(&w->converted);
  if (removePart && w->fd >= 0) unlink(w->partPath.c_str());
  if (w->fd >= 0) close(w->fd);
  delete w;
}

// Names joined as "a, b or c"; names with the same quality range as "a and b".
std::string joinNames(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? last : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string videoExtensionList() {
  std::vector<std::string> names;
  for (const Container& c : kVideoContainers) names.push_back(c.extension);
  return joinNames(names, " or ");
}

std::string videoQualityRanges() {
  // Containers sharing a range are named together, in table order.
  std::vector<int> ranges;
  for (const Container& c : kVideoContainers)
    if (std::find(ranges.begin(), ranges.end(), c.qualityMax) == ranges.end()) ranges.push_back(c.qualityMax);
  std::string text;
  for (int max : ranges) {
    std::vector<std::string> names;
    for (const Container& c : kVideoContainers)
      if (c.qualityMax == max) names.push_back(c.extension);
    if (!text.empty()) text += ", ";
    text += "0 to " + std::to_string(max) + " for " + joinNames(names, " and ");
  }
  return text;
}

int videoQualityMax() {
  int max = 0;
  for (const Container& c : kVideoContainers) max = std::max(max, c.qualityMax);
  return max;
}

namespace {

const Container* containerFor(const std::string& path) {
  size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return nullptr;
  for (const Container& c : kVideoContainers)
    if (strcasecmp(path.c_str() + dot, c.extension) == 0) return &c;
  return nullptr;
}

// Sends one frame (null flushes) and muxes every packet the encoder has ready.
bool encode(VideoWriter* w, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
            int64_t shift, std::string* error) {
  int ret = avcodec_send_frame(codec, frame);
  if (ret < 0) return failAv(error, w, "encoding failed", ret);
  for (;;) {
    ret = avcodec_receive_packet(codec, w->packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return failAv(error, w, "encoding failed", ret);
    if (w->packet->pts != AV_NOPTS_VALUE) w->packet->pts += shift;
    if (w->packet->dts != AV_NOPTS_VALUE) w->packet->dts += shift;
    av_packet_rescale_ts(w->packet, codec->time_base, stream->time_base);
    w->packet->stream_index = stream->index;
    ret = av_interleaved_write_frame(w->format, w->packet);
    if (ret < 0) return failAv(error, w, "cannot write", ret);
  }
}

// Feeds the audio encoder whole frames from the FIFO; `flush` also sends the
// short remainder.
bool sendAudio(VideoWriter* w, bool flush, std::string* error) {
  int frameSize = w->audio->frame_size;
  while (av_audio_fifo_size(w->fifo) >= frameSize || (flush && av_audio_fifo_size(w->fifo) > 0)) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return fail(error, "video " + w->path + ": out of memory");
    frame->nb_samples = std::min(frameSize, av_audio_fifo_size(w->fifo));
    frame->format = w->audio->sample_fmt;
    frame->sample_rate = w->audio->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &w->audio->ch_layout);
    int ret = av_frame_get_buffer(frame, 0);
    if (ret >= 0) ret = av_audio_fifo_read(w->fifo, reinterpret_cast<void**>(frame->data), frame->nb_samples);
    frame->pts = w->samplesSent;
    w->samplesSent += frame->nb_samples;
    bool ok = ret >= 0 ? encode(w, w->audio, w->audioStream, frame, w->audioShift, error)
                       : failAv(error, w, "audio buffer", ret);
    av_frame_free(&frame);
    if (!ok) return false;
  }
  return true;
}

// Resamples `count` input frames (null input drains the resampler) into the FIFO.
bool queueAudio(VideoWriter* w, const int16_t* samples, int count, std::string* error) {
  int capacity = swr_get_out_samples(w->swr, count);
  if (capacity <= 0) return true;
  if (capacity > w->convertedCapacity) {
    if (w->converted) av_freep(&w->converted[0]);
    av_freep(&w->converted);
    int ret = av_samples_alloc_array_and_samples(&w->converted, nullptr, 2, capacity,
                                                 w->audio->sample_fmt, 0);
    if (ret < 0) return failAv(error, w, "audio buffer", ret);
    w->convertedCapacity = capacity;
  }
  const uint8_t* in = reinterpret_cast<const uint8_t*>(samples);
  int got = swr_convert(w->swr, w->converted, capacity, samples ? &in : nullptr, count);
  if (got < 0) return failAv(error, w, "resampling failed", got);
  if (got > 0 && av_audio_fifo_write(w->fifo, reinterpret_cast<void**>(w->converted), got) < got)
    return fail(error, "video " + w->path + ": out of memory");
  return true;
}

bool setOption(AVCodecContext* codec, const char* name, const char* value) {
  return av_opt_set(codec->priv_data, name, value, 0) >= 0;
}

bool openVideoEncoder(VideoWriter* w, const AVCodec* codec, const VideoSettings& s, int quality,
                      std::string* error) {
  w->video = avcodec_alloc_context3(codec);
  if (!w->video) return fail(error, "video " + w->path + ": out of memory");
  AVCodecContext* c = w->video;
  c->width = s.width * s.scale;
  c->height = s.height * s.scale;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{s.fpsDen, s.fpsNum};
  c->framerate = AVRational{s.fpsNum, s.fpsDen};
  c->sample_aspect_ratio = AVRational{1, 1};
  // A key frame about every 5 s keeps seeking quick.
  c->gop_size = std::max(1, int(5.0 * s.fpsNum / s.fpsDen));
  // swscale's default RGB to YUV matrix and range, said so for the players.
  c->colorspace = AVCOL_SPC_SMPTE170M;
  c->color_range = AVCOL_RANGE_MPEG;
  c->thread_count = 0;
  if (w->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  std::string crf = std::to_string(quality);
  bool ok = setOption(c, "crf", crf.c_str());
  if (codec->id == AV_CODEC_ID_H264) {
    // "superfast" costs a quarter of "fast" per frame, so encoding keeps up
    // with the software renderer on the same cores; files grow by about half.
    ok = ok && setOption(c, "preset", "superfast");
  } else {
    // Constant quality for VP9 needs the bit rate at 0; speed 4 of "good"
    // and row threading keep it near real time at 640 x 480.
    c->bit_rate = 0;
    ok = ok && setOption(c, "deadline", "good") && setOption(c, "cpu-used", "4") &&
         setOption(c, "row-mt", "1");
  }
  if (!ok) return fail(error, "video " + w->path + ": encoder " + codec->name + " refuses its options");
  int ret = avcodec_open2(c, codec, nullptr);
  if (ret < 0) return failAv(error, w, "cannot open the video encoder", ret);
  w->videoStream = avformat_new_stream(w->format, nullptr);
  if (!w->videoStream) return fail(error, "video " + w->path + ": out of memory");
  ret = avcodec_parameters_from_context(w->videoStream->codecpar, c);
  if (ret < 0) return failAv(error, w, "video stream", ret);
  w->videoStream->time_base = c->time_base;
  w->videoStream->avg_frame_rate = c->framerate;
  w->picture = av_frame_alloc();
  if (!w->picture) return fail(error, "video " + w->path + ": out of memory");
  w->picture->format = c->pix_fmt;
  w->picture->width = c->width;
  w->picture->height = c->height;
  ret = av_frame_get_buffer(w->picture, 0);
  if (ret < 0) return failAv(error, w, "video frame", ret);
  w->sws = sws_getContext(c->width, c->height, AV_PIX_FMT_RGB24, c->width, c->height,
                          AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                          nullptr);
  if (!w->sws) return fail(error, "video " + w->path + ": no RGB to YUV conversion");
  if (s.scale > 1) w->enlarged.resize(size_t(c->width) * c->height * 3);
  return true;
}

AVSampleFormat pickSampleFormat(const AVCodec* codec) {
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return codec->sample_fmts[0];
}

bool openAudioEncoder(VideoWriter* w, const AVCodec* codec, std::string* error) {
  w->audio = avcodec_alloc_context3(codec);
  if (!w->audio) return fail(error, "video " + w->path + ": out of memory");
  AVCodecContext* c = w->audio;
  c->sample_rate = w->container->audioRate;
  c->sample_fmt = pickSampleFormat(codec);
  av_channel_layout_default(&c->ch_layout, 2);
  c->bit_rate = w->container->audioBitRate;
  c->time_base = AVRational{1, c->sample_rate};
  c->thread_count = 0;
  if (w->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int ret = avcodec_open2(c, codec, nullptr);
  if (ret < 0) return failAv(error, w, "cannot open the audio encoder", ret);
  if (c->frame_size <= 0) c->frame_size = 4096;  // takes any size
  w->audioStream = avformat_new_stream(w->format, nullptr);
  if (!w->audioStream) return fail(error, "video " + w->path + ": out of memory");
  ret = avcodec_parameters_from_context(w->audioStream->codecpar, c);
  if (ret < 0) return failAv(error, w, "audio stream", ret);
  w->audioStream->time_base = c->time_base;
  // The encoder's packets start at minus its priming. MP4 turns that into an
  // edit list, but Matroska players subtract the CodecDelay (written from
  // initial_padding) from the block times themselves; unshifted, the muxer
  // would instead move every stream later to keep times non-negative.
  if (w->container->matroska) w->audioShift = c->initial_padding;

  AVChannelLayout stereo;
  av_channel_layout_default(&stereo, 2);
  ret = swr_alloc_set_opts2(&w->swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo,
                            AV_SAMPLE_FMT_S16, kMusicRate, 0, nullptr);
  if (ret >= 0) ret = swr_init(w->swr);
  if (ret < 0) return failAv(error, w, "cannot set up the resampler", ret);
  w->fifo = av_audio_fifo_alloc(c->sample_fmt, 2, c->frame_size * 2);
  if (!w->fifo) return fail(error, "video " + w->path + ": out of memory");
  return true;
}

// The container for the settings' path, once the settings and this FFmpeg's
// encoders are known to suit it; null with *error set otherwise.
const Container* checkSettings(const VideoSettings& s, std::string* error) {
  const Container* container = containerFor(s.path);
  if (!container) {
    fail(error, "video " + s.path + ": unknown file type, use " + videoExtensionList());
    return nullptr;
  }
  const Container& k = *container;
  std::string problem;
  if (s.width <= 0 || s.height <= 0 || s.width % 2 || s.height % 2)
    problem = "the frame size must be even and positive";
  else if (s.fpsNum <= 0 || s.fpsDen <= 0)
    problem = "the frame rate must be positive";
  else if (s.scale < 1 || s.scale > 4)
    problem = "the scale must be 1 to 4";
  else if (s.quality < -1 || s.quality > k.qualityMax)
    problem = "the quality must be 0 to " + std::to_string(k.qualityMax) + " for " + k.extension;
  else if (!avcodec_find_encoder_by_name(k.videoEncoder))
    problem = std::string("this FFmpeg has no ") + k.videoEncoder + " encoder";
  else if (!avcodec_find_encoder_by_name(k.audioEncoder))
    problem = std::string("this FFmpeg has no ") + k.audioEncoder + " encoder";
  if (problem.empty()) return container;
  fail(error, "video " + s.path + ": " + problem);
  return nullptr;
}

// The chapters, for the muxer to write with the header (players list them
// by title and can jump to them). The format context frees them.
bool addChapters(VideoWriter* w, const std::vector<VideoChapter>& chapters, std::string* error) {
  if (chapters.empty()) return true;
  AVFormatContext* f = w->format;
  f->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
  if (!f->chapters) return fail(error, "video " + w->path + ": out of memory");
  for (const VideoChapter& c : chapters) {
    AVChapter* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!chapter) return fail(error, "video " + w->path + ": out of memory");
    f->chapters[f->nb_chapters++] = chapter;
    chapter->id = f->nb_chapters;
    chapter->time_base = AVRational{1, 1000};
    chapter->start = c.startMs;
    chapter->end = c.endMs;
    if (av_dict_set(&chapter->metadata, "title", c.title.c_str(), 0) < 0)
      return fail(error, "video " + w->path + ": out of memory");
  }
  return true;
}

bool openWriter(VideoWriter* w, const VideoSettings& s, std::string* error) {
  w->container = checkSettings(s, error);
  if (!w->container) return false;
  const Container& k = *w->container;
  const AVCodec* videoCodec = avcodec_find_encoder_by_name(k.videoEncoder);
  const AVCodec* audioCodec = avcodec_find_encoder_by_name(k.audioEncoder);

  w->fd = createTemporary(w->path, ".part", &w->partPath);
  if (w->fd < 0)
    return fail(error, "video " + w->path + ": cannot create a file beside it: " + std::strerror(errno));
  // FFmpeg opens the file it writes (and the MP4 muxer reopens it to move the
  // index to the front) by name: the descriptor's name stays on the file made
  // above whatever is planted at its path meanwhile.
  std::string url = "file:/proc/self/fd/" + std::to_string(w->fd);
  int ret = avformat_alloc_output_context2(&w->format, nullptr, k.muxer, url.c_str());
  if (ret < 0) return failAv(error, w, "cannot set up the container", ret);
  int quality = s.quality < 0 ? k.qualityDefault : s.quality;
  if (!openVideoEncoder(w, videoCodec, s, quality, error)) return false;
  if (!openAudioEncoder(w, audioCodec, error)) return false;
  w->packet = av_packet_alloc();
  if (!w->packet) return fail(error, "video " + w->path + ": out of memory");

  ret = avio_open(&w->format->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (ret < 0) return fail(error, "video " + w->path + ": cannot create " + w->partPath + ": " + avError(ret));
  w->fileOpen = true;
  if (!addChapters(w, s.chapters, error)) return false;
  AVDictionary* options = nullptr;
  // The index at the front lets players start before the whole file is read.
  if (!k.matroska) av_dict_set(&options, "movflags", "+faststart", 0);
  ret = avformat_write_header(w->format, &options);
  av_dict_free(&options);
  if (ret < 0) return failAv(error, w, "cannot write", ret);
  return true;
}

}  // namespace

int createTemporary(const std::string& path, const char* suffix, std::string* temporary) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = std::random_device{}();
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // splitmix64 of the seed, the process and a counter: unlike per run and per file.
    uint64_t v = seed ^ (uint64_t(getpid()) << 32) ^ (counter++ * 0x9e3779b97f4a7c15ull);
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
    v ^= v >> 31;
    // A hidden name: a folder show and `pak create` take it for a leftover,
    // not a member, if a killed run leaves it behind.
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(0, base) + "." + path.substr(base) + ".";
    for (int i = 0; i < 6; ++i, v /= 36) name += kLetters[v % 36];
    name += suffix;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *temporary = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool checkVideoSettings(const VideoSettings& settings, std::string* error) {
  return checkSettings(settings, error) != nullptr;
}

VideoWriter* openVideo(const VideoSettings& settings, std::string* error) {
  // The codecs' banners and statistics would break the caller's progress output.
  av_log_set_level(AV_LOG_ERROR);
  VideoWriter* w = new VideoWriter;
  w->path = settings.path;
  w->width = settings.width;
  w->height = settings.height;
  w->scale = settings.scale;
  if (!openWriter(w, settings, error)) {
    freeWriter(w, true);
    return nullptr;
  }
  return w;
}

bool writeVideoFrame(VideoWriter* w, const uint8_t* rgb, std::string* error) {
  const uint8_t* source = rgb;
  int outWidth = w->width * w->scale;
  if (w->scale > 1) {
    // Whole-pixel enlargement: each source row, widened, is repeated `scale` times.
    uint8_t* out = w->enlarged.data();
    for (int y = 0; y < w->height; ++y) {
      const uint8_t* row = rgb + size_t(y) * w->width * 3;
      uint8_t* first = out;
      for (int x = 0; x < w->width; ++x)
        for (int k = 0; k < w->scale; ++k, out += 3) {
          out[0] = row[x * 3];
          out[1] = row[x * 3 + 1];
          out[2] = row[x * 3 + 2];
        }
      for (int k = 1; k < w->scale; ++k, out += outWidth * 3)
        std::copy(first, first + outWidth * 3, out);
    }
    source = w->enlarged.data();
  }
  int ret = av_frame_make_writable(w->picture);
  if (ret < 0) return failAv(error, w, "video frame", ret);
  const int stride = outWidth * 3;
  sws_scale(w->sws, &source, &stride, 0, w->height * w->scale, w->picture->data,
            w->picture->linesize);
  w->picture->pts = w->framesSent++;
  return encode(w, w->video, w->videoStream, w->picture, 0, error);
}

bool writeVideoAudio(VideoWriter* w, const int16_t* samples, size_t sampleFrames,
                     std::string* error) {
  // Large chunks go in slices so the resampler's buffer stays small.
  const size_t slice = 1 << 16;
  for (size_t done = 0; done < sampleFrames; done += slice) {
    int count = int(std::min(slice, sampleFrames - done));
    if (!queueAudio(w, samples + done * 2, count, error) || !sendAudio(w, false, error))
      return false;
  }
  return true;
}

bool closeVideo(VideoWriter* w, std::string* error) {
  // Matroska without a single block is unreadable; no picture is no video anyway.
  if (w->framesSent == 0) {
    fail(error, "video " + w->path + ": no frames were written");
    freeWriter(w, true);
    return false;
  }
  bool ok = queueAudio(w, nullptr, 0, error) && sendAudio(w, true, error) &&
            encode(w, w->audio, w->audioStream, nullptr, w->audioShift, error) &&
            encode(w, w->video, w->videoStream, nullptr, 0, error);
  if (ok) {
    int ret = av_write_trailer(w->format);
    if (ret >= 0 && w->format->pb->error < 0) ret = w->format->pb->error;
    if (ret < 0) ok = failAv(error, w, "cannot write", ret);
  }
  if (ok) {
    w->fileOpen = false;
    int ret = avio_closep(&w->format->pb);
    if (ret < 0) {
      ok = failAv(error, w, "cannot write", ret);
    } else if (std::rename(w->partPath.c_str(), w->path.c_str()) != 0) {
      ok = fail(error, "video " + w->path + ": cannot rename " + w->partPath + ": " +
                           std::strerror(errno));
    } else {
      w->partPath.clear();
      close(w->fd);
      w->fd = -1;
    }
  }
  freeWriter(w, true);
  return ok;
}

void discardVideo(VideoWriter* w) {
  if (w) freeWriter(w, true);
}
