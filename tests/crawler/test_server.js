// Small HTTP server for the crawler tests and benchmark: serves the pages of ./pages, the Vue
// and Element UI packages from tests/portal/node_modules under /lib/, and a few API answers.
// Listens on 127.0.0.1 at a free port and prints "port <n>" once it listens.
//
//   /api/grs/answer?status=404&delay=200&body=text   answers after `delay` ms with that status
//                                                    and body (defaults 200, 0, empty)
//   /api/grs/json?text=x&repeat=n                    {"code":0,"message":x repeated n times}
//   anything else under /api/                        the same as /api/grs/answer
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const pages = path.join(__dirname, 'pages');
const modules = path.join(__dirname, '..', 'portal', 'node_modules');
const libraries = {
  '/lib/vue.js': path.join(modules, 'vue', 'dist', 'vue.js'),
  '/lib/element.js': path.join(modules, 'element-ui', 'lib', 'index.js'),
  '/lib/element.css': path.join(modules, 'element-ui', 'lib', 'theme-chalk', 'index.css'),
};
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

function sendFile(response, file) {
  fs.readFile(file, (error, data) => {
    if (error) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(data);
  });
}

function answer(response, query) {
  const status = Number(query.get('status') || 200);
  const delay = Number(query.get('delay') || 0);
  const body = query.get('body') || '';
  setTimeout(() => {
    response.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    response.end(body);
  }, delay);
}

const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  if (url.pathname === '/api/grs/json') {
    response.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
    const repeat = Number(url.searchParams.get('repeat') || 1);
    response.end(JSON.stringify({ code: 0, message: (url.searchParams.get('text') || '').repeat(repeat) }));
  } else if (url.pathname.startsWith('/api/')) {
    answer(response, url.searchParams);
  } else if (libraries[url.pathname]) {
    sendFile(response, libraries[url.pathname]);
  } else {
    const name = path.normalize(url.pathname).replace(/^[/\\]+/, '');
    const file = path.join(pages, name);
    if (!file.startsWith(pages + path.sep)) {
      response.writeHead(403);
      response.end();
      return;
    }
    sendFile(response, file);
  }
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`port ${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
