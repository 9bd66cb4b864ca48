// The side panel's lists and the word count exactly as they are defined,
// written the plain way: every page's markup parsed afresh, substring tests
// over every content, the orphan test quadratic. Installed in the page
// (window.literal) to check the page's own fast versions against, and to
// measure them against.
export function installLiteral() {
  const strip = (html) => new DOMParser().parseFromString(html, 'text/html').body.textContent || '';
  const pages = (data) => Object.values(data.pages);
  window.literal = {
    strip,
    backlinks: (data, id) => pages(data).filter((p) => p.id !== id && p.content.includes('data-id="' + id + '"')),
    orphans: (data) => pages(data).filter((p) => p.id !== 'home' &&
      !pages(data).some((q) => q.content.includes('data-id="' + p.id + '"'))),
    timeline: (data) => pages(data).slice().sort((a, b) => b.updated - a.updated).slice(0, 10),
    // Words: runs of letters and digits (an apostrophe or hyphen inside one
    // goes on), parted by every element that is not inline.
    words: (html) => {
      const doc = new DOMParser().parseFromString(html, 'text/html');
      const inline = /^(a|abbr|b|bdi|bdo|cite|code|del|em|font|i|ins|kbd|mark|q|s|small|span|strong|sub|sup|time|u|var)$/;
      for (const el of doc.body.querySelectorAll('*')) {
        if (!inline.test(el.localName)) {
          el.before(' ');
          el.after(' ');
        }
      }
      return (doc.body.textContent.match(/[\p{L}\p{M}\p{N}]+(?:['’-][\p{L}\p{M}\p{N}]+)*/gu) || []).length;
    },
    search: (data, q) => {
      const query = q.toLowerCase();
      return pages(data).filter((p) => (p.title + ' ' + strip(p.content)).toLowerCase().includes(query));
    },
  };
}
