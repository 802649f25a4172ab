// Decoding video files back with FFmpeg's libraries, and the click track
// whose bursts show where audio landed.
#include "tests/support/video_support.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// Decodes a video file into RGB frames, left-channel samples and their times, and measures how
// close pictures and sound are to what was expected. The click functions share one burst shape:
// clickTrack places it at the times from clickTimes, and findClickIn searches decoded samples for
// the same shape. decodeFile supplies the samples and start time that findClick hands on. Stream
// facts and MP4 boxes are read without decoding. The two FFmpeg readers report failure in the
// result's error text, so check that first.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  double mse = sum / double(a.size());
  // Identical pictures would divide by zero, so they score a fixed 99. A mean squared error of 1
  // gives about 48.1 dB, and pictures of different sizes score 0 above.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

double clickShape(double t) {
  if (t < 0 || t >= kClickSeconds) return 0;
  // A 2000 Hz tone under a raised-cosine envelope, which is 0 at both ends and 1 in the middle, so
  // the burst starts and stops without a jump.
  return 0.5 * (1 - std::cos(2 * M_PI * t / kClickSeconds)) * std::sin(2 * M_PI * 2000 * t);
}
std::vector<double> clickTimes(double seconds) {
  std::vector<double> times;
  // Clicks keep 0.1 s clear of both ends: one second of track gets them at 0.1, 0.4 and 0.7 s.
  for (double t = 0.1; t < seconds - 0.1; t += 0.3) times.push_back(t);
  return times;
}
std::vector<int16_t> clickTrack(double seconds) {
  std::vector<int16_t> pcm(size_t(seconds * 44100) * 2, 0);
  for (double t : clickTimes(seconds)) {
    // Position in stereo pairs: the click at 0.1 s starts at pair 4410, which is pcm[8820] and
    // pcm[8821]. Both channels get the same value.
    size_t first = size_t(std::lround(t * 44100));
    for (size_t i = 0; i < size_t(kClickSeconds * 44100); ++i) {
      int16_t v = int16_t(std::lround(20000 * clickShape(double(i) / 44100)));
      pcm[(first + i) * 2] = pcm[(first + i) * 2 + 1] = v;
    }
  }
  return pcm;
}

// Gives sample i of the first channel, with integer formats scaled to the range -1 to 1. A format
// not listed reads as 0, which looks like silence.
static float leftSample(const AVFrame* f, int i) {
  int channels = f->ch_layout.nb_channels;
  bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format));
  // Planar audio keeps each channel in its own plane, so i is the index. Interleaved stereo puts
  // sample 3 of the left channel at index 6.
  int index = planar ? i : i * channels;
  // Mapping to the packed format first lets one case serve both layouts of a sample type.
  switch (av_get_packed_sample_fmt(AVSampleFormat(f->format))) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[index] / 32768.0f;
    case AV_SAMPLE_FMT_S32: return float(reinterpret_cast<const int32_t*>(f->data[0])[index] / 2147483648.0);
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[index];
    default: return 0;
  }
}

Decoded decodeFile(const std::string& path) {
  Decoded d;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    d.error = "cannot open";
    return d;
  }
  // Holds the address of fmt, so every return from here on closes the input.
  std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFmt(&fmt, avformat_close_input);
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    d.error = "no stream info";
    return d;
  }
  // The container counts in units of AV_TIME_BASE, a millionth of a second. -1 stands for an
  // unknown duration.
  d.duration = fmt->duration == AV_NOPTS_VALUE ? -1 : fmt->duration / double(AV_TIME_BASE);
  int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vi < 0 || ai < 0) {
    d.error = "missing a stream";
    return d;
  }
  AVCodecContext* dec[2] = {};
  // Slot 0 is video and slot 1 audio in dec, index and the loops below; drain relies on that
  // order.
  int index[2] = {vi, ai};
  for (int s = 0; s < 2; ++s) {
    AVStream* st = fmt->streams[index[s]];
    dec[s] = avcodec_alloc_context3(avcodec_find_decoder(st->codecpar->codec_id));
    avcodec_parameters_to_context(dec[s], st->codecpar);
    dec[s]->pkt_timebase = st->time_base;
    if (avcodec_open2(dec[s], dec[s]->codec, nullptr) < 0) d.error = "cannot open a decoder";
  }
  d.videoCodec = fmt->streams[vi]->codecpar->codec_id;
  d.audioCodec = fmt->streams[ai]->codecpar->codec_id;
  d.frameRate = av_q2d(fmt->streams[vi]->avg_frame_rate);
  d.width = fmt->streams[vi]->codecpar->width;
  d.height = fmt->streams[vi]->codecpar->height;
  d.audioRate = fmt->streams[ai]->codecpar->sample_rate;

  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  double nextAudio = -1;
  // Takes every frame that decoder s has ready. It is called after each packet and once more at
  // the end of the file.
  auto drain = [&](int s) {
    AVRational tb = fmt->streams[index[s]]->time_base;
    while (avcodec_receive_frame(dec[s], frame) >= 0) {
      // Timestamps count in the stream's own time base, and multiplying by it gives seconds.
      double t = frame->best_effort_timestamp * av_q2d(tb);
      if (s == 0) {
        // The converter is reused while size and format stay the same and rebuilt when they
        // change. The output keeps the frame's size, so only the pixel format is converted.
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_RGB24,
                                   SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
        uint8_t* dst[1] = {rgb.data()};
        int stride[1] = {frame->width * 3};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        d.frameTimes.push_back(t);
        d.frames.push_back(std::move(rgb));
      } else {
        // nextAudio is where the previous frame ended. It starts at -1, so the first frame sets
        // audioStart instead of a gap. After 1024 samples at 44100 Hz from 0 s the next frame is
        // due at 0.0232 s; arriving at 0.05 s makes a gap of 0.0268 s. Overlaps count too, because
        // of fabs.
        if (nextAudio < 0) d.audioStart = t;
        else d.audioGap = std::max(d.audioGap, std::fabs(t - nextAudio));
        nextAudio = t + frame->nb_samples / double(frame->sample_rate);
        for (int i = 0; i < frame->nb_samples; ++i) d.left.push_back(leftSample(frame, i));
      }
      av_frame_unref(frame);
    }
  };
  while (d.error.empty() && av_read_frame(fmt, pkt) >= 0) {
    for (int s = 0; s < 2; ++s)
      if (pkt->stream_index == index[s]) {
        if (avcodec_send_packet(dec[s], pkt) < 0) d.error = "undecodable packet";
        // Emptying the decoder after each packet matters: one with unread output may refuse the
        // next packet, which would count as an error here.
        drain(s);
      }
    av_packet_unref(pkt);
  }
  for (int s = 0; s < 2; ++s) {
    // A null packet tells the decoder that the input has ended, so it releases frames it still
    // holds back, for instance for reordering. This must come before the context is freed.
    avcodec_send_packet(dec[s], nullptr);
    drain(s);
    avcodec_free_context(&dec[s]);
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return d;
}


// Slides the click shape over the samples around t and keeps the offset, in seconds, with the best
// normalised correlation. Loudness cancels out, so a quieter copy of the click still matches near
// 1. A positive offset means that the click came late.
ClickMatch findClickIn(const std::vector<float>& samples, int rate, double start, double t,
                       double reach) {
  std::vector<double> shape;
  for (int j = 0; j < int(kClickSeconds * rate); ++j) shape.push_back(clickShape(double(j) / rate));
  // samples[0] lies at time `start`, so that is taken off first: t = 0.4 with start 0 at 44100 Hz
  // expects index 17640.
  long expected = std::lround((t - start) * rate);
  long lags = std::lround(reach * rate);
  // A correlation is never below -1, so -2 lets the first lag replace it. On a tie the earlier lag
  // stays.
  ClickMatch best{0, -2};
  for (long lag = -lags; lag <= lags; ++lag) {
    double dot = 0, energy = 0, shapeEnergy = 0;
    for (size_t j = 0; j < shape.size(); ++j) {
      long i = expected + lag + long(j);
      // Positions outside the recording count as silence, so the search may run past either end.
      double x = i >= 0 && i < long(samples.size()) ? samples[size_t(i)] : 0;
      dot += shape[j] * x;
      energy += x * x;
      shapeEnergy += shape[j] * shape[j];
    }
    double match = energy > 0 ? dot / std::sqrt(energy * shapeEnergy) : 0;
    if (match > best.match) best = {double(lag) / rate, match};
  }
  return best;
}

ClickMatch findClick(const Decoded& d, double t) {
  // Searches 20 ms either way, which is 882 samples at 44100 Hz.
  return findClickIn(d.left, d.audioRate, d.audioStart, t, 0.02);
}

StreamFacts readStreamFacts(const std::string& path) {
  StreamFacts f;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    f.error = "cannot open " + path;
    return f;
  }
  std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFmt(&fmt, avformat_close_input);
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    f.error = "no stream info";
    return f;
  }
  int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0 || audio < 0) {
    f.error = "a stream is missing";
    return f;
  }
  const AVCodecParameters* v = fmt->streams[video]->codecpar;
  const AVCodecParameters* a = fmt->streams[audio]->codecpar;
  f.videoProfile = v->profile;
  f.width = v->width;
  f.height = v->height;
  f.pixelFormat = AVPixelFormat(v->format);
  f.audioCodec = a->codec_id;
  f.audioProfile = a->profile;
  f.audioRate = a->sample_rate;
  std::vector<std::pair<int64_t, bool>> packets;  // pts, key
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(fmt, packet) >= 0) {
    if (packet->stream_index == video) packets.push_back({packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // Packets arrive in decoding order, which differs from display order when frames are reordered.
  // After sorting by timestamp, the positions stored in keyFrames are display frame numbers: keys
  // at the lowest and fourth-lowest timestamps give 0 and 3.
  std::sort(packets.begin(), packets.end());
  f.frames = int(packets.size());
  for (size_t i = 0; i < packets.size(); ++i)
    if (packets[i].second) f.keyFrames.push_back(int(i));
  return f;
}

// The top-level boxes of an MP4 file, in file order.
std::vector<std::string> mp4Boxes(const std::string& bytes) {
  std::vector<std::string> boxes;
  // A box starts with a four-byte size, high byte first, and a four-byte type. The size includes
  // this header, so a first box of 32 bytes puts the next one at offset 32.
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint64_t size = (uint64_t(uint8_t(bytes[at])) << 24) | (uint64_t(uint8_t(bytes[at + 1])) << 16) |
                    (uint64_t(uint8_t(bytes[at + 2])) << 8) | uint64_t(uint8_t(bytes[at + 3]));
    boxes.push_back(bytes.substr(at + 4, 4));
    // A size of 1 means that the real size follows the type as a 64-bit number.
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = (size << 8) | uint8_t(bytes[at + 8 + i]);
    }
    // A size of 0 marks a box that runs to the end of the file, so nothing follows it. Stopping at
    // any size below 8 also keeps the loop from standing still; the box's type is already in the
    // list.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}
