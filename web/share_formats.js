// The videos the page makes, as WebCodecs and the muxer name them; share.js asks the browser
// about the same configurations the worker encodes with.
export const frameMicroseconds = 20e6 / 1007;  // the mode's refresh, 50.35 Hz

// At 2x, as the native recorder's default: the 4:2:0 colour planes then keep one sample a frame
// pixel. The bitrates give the sample a mean error per colour component near the native
// recordings' (docs/web.md has the figures).
export const videoScale = 2;
export const formats = {
  webm: {
    label: 'WebM (VP9)', extension: 'webm', type: 'video/webm', muxerCodec: 'vp9',
    keyFrameEvery: 250,
    config: { codec: 'vp09.00.10.08', bitrate: 2_000_000, framerate: 1007 / 20, latencyMode: 'quality' },
  },
  mp4: {
    label: 'MP4 (H.264)', extension: 'mp4', type: 'video/mp4', muxerCodec: 'avc',
    keyFrameEvery: 250,
    config: { codec: 'avc1.640028', avc: { format: 'avc' }, bitrate: 1_500_000, framerate: 1007 / 20, latencyMode: 'quality' },
  },
};
