// A static file server on 127.0.0.1 for the web page's site, for people and for the page's tests.
//
//   node scripts/serve-web.mjs [--port N] [DIR]   (default: build-web/site, port 8000; 0: any free port)
//
// It serves GET and HEAD of regular files under DIR only: no listing, nothing outside DIR (a name
// that would lead out of it, or through a symbolic link out of it, is not found). It answers only
// to the names 127.0.0.1 and localhost at its own port, so that a web page elsewhere cannot reach
// it by pointing a name of its own at 127.0.0.1. Whatever a client or the folder does, a request
// ends with an answer or a closed connection, and every file it opened is closed again: a client
// that goes away, a file removed or made unreadable while it is served (scripts/build-web.sh
// replaces the whole site), or no descriptors left.
import { createServer } from 'node:http';
import { createReadStream, constants as fsConstants, promises as fs, close as closeFd, fstat, open as openFd } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.gif': 'image/gif',
  '.json': 'application/json',
};

// The page's own policy (the meta tag in src/platform/web/page/index.html), and what only a
// header can say: any site may show the page in a frame, as one that embeds a span of the intro
// does; the page has nothing to take from a visitor that a frame could trick out of them.
export const kPagePolicy =
  "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; style-src 'self'; " +
  "img-src 'self' data:; base-uri 'none'; form-action 'none'";
export const kContentSecurityPolicy = `${kPagePolicy}; frame-ancestors *`;

const kMethods = 'GET, HEAD';
const openFile = promisify(openFd);
const statFile = promisify(fstat);
const closeFile = (fd) => closeFd(fd, () => {});

// The one byte range a request asks for, as { start, end } (end inclusive); null for the whole
// file (no Range, one we do not take: another unit, several ranges, nonsense), or 'unsatisfiable'.
export function parseRange(header, size) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(String(header).trim());
  if (!match || (match[1] === '' && match[2] === '')) return null;
  let start;
  let end;
  if (match[1] === '') {
    // The last N bytes.
    const suffix = Number(match[2]);
    if (suffix === 0) return 'unsatisfiable';
    start = Math.max(0, size - suffix);
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
    if (match[2] !== '' && Number(match[2]) < start) return null;
  }
  if (!Number.isSafeInteger(start) || start >= size) return 'unsatisfiable';
  return { start, end };
}

function hostAllowed(host, port) {
  if (typeof host !== 'string') return false;
  const match = /^(127\.0\.0\.1|localhost)(?::(\d+))?$/i.exec(host);
  if (!match) return false;
  return match[2] === undefined ? port === 80 : Number(match[2]) === port;
}

// What an open or a stat that failed means to the client.
function failureFor(error) {
  switch (error?.code) {
    case 'ENOENT':
    case 'ENOTDIR':
    case 'ELOOP':
    case 'EISDIR':
      return [404, 'not found'];
    case 'EACCES':
    case 'EPERM':
      return [403, 'not readable'];
    case 'EMFILE':
    case 'ENFILE':
      return [503, 'too busy: try again'];
    default:
      return [500, 'could not read the file'];
  }
}

// Serves the files under each root at its prefix ('/' for the site; tests add more); resolves
// with the server once it listens on 127.0.0.1:port (0 for any free port).
export async function serve(roots, port = 0) {
  const mounts = await Promise.all(
    Object.entries(roots).map(async ([prefix, dir]) => [prefix, await fs.realpath(dir)]),
  );
  // The longest prefix first, so that /fixtures/ wins over /.
  mounts.sort((a, b) => b[0].length - a[0].length);
  let listeningPort = port;

  const handle = async (request, response) => {
    const common = {
      'content-security-policy': kContentSecurityPolicy,
      'x-content-type-options': 'nosniff',
      'cache-control': 'no-cache',
    };
    const fail = (code, text, extra = {}) => {
      const body = `${text}\n`;
      response.writeHead(code, {
        ...common,
        'content-type': 'text/plain; charset=utf-8',
        'content-length': Buffer.byteLength(body),
        ...extra,
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    };
    if (!hostAllowed(request.headers.host, listeningPort)) {
      return fail(403, 'this server answers only to 127.0.0.1 and localhost at its own port');
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      return fail(405, 'only GET and HEAD', { allow: kMethods });
    }
    let url;
    let pathname;
    try {
      url = new URL(request.url, 'http://localhost');
      pathname = decodeURIComponent(url.pathname);
    } catch {
      return fail(400, 'bad address');
    }
    const mount = mounts.find(([prefix]) => pathname.startsWith(prefix));
    if (!mount || pathname.includes('\0')) return fail(404, 'not found');
    const [prefix, root] = mount;
    let file = path.join(root, pathname.slice(prefix.length));
    if (pathname.endsWith('/')) file = path.join(file, 'index.html');

    let real;
    let fd;
    try {
      real = await fs.realpath(file);
      if (real !== root && !real.startsWith(root + path.sep)) return fail(404, 'not found');
      // What is sent is what was opened: its own stat, whatever the name points to by then,
      // and never a link put in place since the name was resolved.
      fd = await openFile(real, fsConstants.O_RDONLY | fsConstants.O_NOFOLLOW | fsConstants.O_NONBLOCK);
    } catch (error) {
      return fail(...failureFor(error));
    }
    let stat;
    try {
      stat = await statFile(fd);
    } catch (error) {
      closeFile(fd);
      return fail(...failureFor(error));
    }
    if (stat.isDirectory() && !pathname.endsWith('/')) {
      closeFile(fd);
      return fail(301, 'moved', { location: `${url.pathname}/${url.search}` });
    }
    if (!stat.isFile()) {
      closeFile(fd);
      return fail(404, 'not found');
    }

    const size = stat.size;
    const etag = `"${Math.floor(stat.mtimeMs).toString(16)}-${size.toString(16)}"`;
    const lastModified = new Date(Math.floor(stat.mtimeMs / 1000) * 1000).toUTCString();
    const headers = {
      ...common,
      'content-type': kTypes[path.extname(real).toLowerCase()] || 'application/octet-stream',
      'accept-ranges': 'bytes',
      etag,
      'last-modified': lastModified,
    };
    const unchanged = request.headers['if-none-match']
      ? request.headers['if-none-match'].split(',').some((tag) => tag.trim().replace(/^W\//, '') === etag)
      : request.headers['if-modified-since'] && Date.parse(request.headers['if-modified-since']) >= Date.parse(lastModified);
    if (unchanged) {
      closeFile(fd);
      response.writeHead(304, headers);
      return response.end();
    }
    // A range applies only to the file the client saw before, if it names one.
    const ifRange = request.headers['if-range'];
    const rangeHolds = !ifRange || ifRange === etag || ifRange === lastModified;
    const range = request.headers.range && rangeHolds ? parseRange(request.headers.range, size) : null;
    if (range === 'unsatisfiable') {
      closeFile(fd);
      return fail(416, 'the range is not in the file', { 'content-range': `bytes */${size}` });
    }
    const start = range ? range.start : 0;
    const end = range ? range.end : size - 1;
    const length = size === 0 ? 0 : end - start + 1;
    if (range) headers['content-range'] = `bytes ${start}-${end}/${size}`;
    headers['content-length'] = length;
    response.writeHead(range ? 206 : 200, headers);
    if (request.method === 'HEAD' || length === 0) {
      closeFile(fd);
      return response.end();
    }
    // Whichever side fails or goes first, the other is ended: a client that goes closes the
    // file, a file that fails closes the connection. So does a file cut short while it is sent,
    // or the client would wait for the rest of its Content-Length.
    const source = createReadStream('', { fd, start, end, autoClose: true });
    source.on('error', () => response.destroy());
    source.once('end', () => {
      if (source.bytesRead !== length) response.destroy();
    });
    response.once('close', () => source.destroy());
    source.pipe(response);
  };

  const server = createServer((request, response) => {
    handle(request, response).catch(() => {
      // Nothing above throws by design; if something does, this request ends, the server stays.
      if (!response.headersSent) {
        response.writeHead(500, { 'content-type': 'text/plain; charset=utf-8' });
        response.end('could not answer\n');
      } else {
        response.destroy();
      }
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  // A connection that cannot be taken (no descriptors left) is that client's loss alone.
  server.on('error', () => {});
  listeningPort = server.address().port;
  return server;
}

// The port as given: a whole number from 0 to 65535, nothing else (not even nothing).
export function parsePort(text) {
  if (!/^\d{1,5}$/.test(text) || Number(text) > 65535) {
    throw new Error(`--port takes a number from 0 to 65535 (0: any free port), not '${text}'`);
  }
  return Number(text);
}

async function main() {
  const args = process.argv.slice(2);
  let port = 8000;
  let dir = null;
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--port') {
      if (i + 1 >= args.length) throw new Error('--port needs a number');
      port = parsePort(args[++i]);
    } else if (args[i].startsWith('--port=')) {
      port = parsePort(args[i].slice('--port='.length));
    } else if (args[i].startsWith('-') || dir !== null) {
      throw new Error(`unexpected argument '${args[i]}' (usage: serve-web.mjs [--port N] [DIR])`);
    } else {
      dir = args[i];
    }
  }
  const here = path.dirname(fileURLToPath(import.meta.url));
  dir ??= path.join(here, '..', 'build-web', 'site');
  const stat = await fs.stat(dir).catch(() => null);
  if (!stat?.isDirectory()) throw new Error(`no site at '${dir}' (scripts/build-web.sh makes it)`);
  let server;
  try {
    server = await serve({ '/': dir }, port);
  } catch (error) {
    if (error.code === 'EADDRINUSE') throw new Error(`port ${port} is in use (--port N picks another)`);
    if (error.code === 'EACCES') throw new Error(`port ${port} is not ours to take (--port N picks another)`);
    throw error;
  }
  console.log(`Serving the intro at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    console.error(`serve-web: ${error.message}`);
    process.exit(1);
  });
}
