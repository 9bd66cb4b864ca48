// The spelling languages by name: a dictionary's code ("en_GB") as the side
// panel lists it ("English (United Kingdom)"), from a small table of the
// common languages and regions; any other code reads as it is. Needs no
// document.

const LANGUAGES = {
  af: 'Afrikaans', ca: 'Catalan', cs: 'Czech', cy: 'Welsh', da: 'Danish', de: 'German', el: 'Greek',
  en: 'English', eo: 'Esperanto', es: 'Spanish', et: 'Estonian', eu: 'Basque', fi: 'Finnish',
  fr: 'French', ga: 'Irish', gd: 'Scottish Gaelic', gl: 'Galician', he: 'Hebrew', hr: 'Croatian',
  hu: 'Hungarian', is: 'Icelandic', it: 'Italian', la: 'Latin', lt: 'Lithuanian', lv: 'Latvian',
  nb: 'Norwegian Bokmål', nl: 'Dutch', nn: 'Norwegian Nynorsk', no: 'Norwegian', pl: 'Polish',
  pt: 'Portuguese', ro: 'Romanian', ru: 'Russian', sk: 'Slovak', sl: 'Slovenian', sr: 'Serbian',
  sv: 'Swedish', tr: 'Turkish', uk: 'Ukrainian',
};

const REGIONS = {
  AR: 'Argentina', AT: 'Austria', AU: 'Australia', BE: 'Belgium', BR: 'Brazil', CA: 'Canada',
  CH: 'Switzerland', CL: 'Chile', CO: 'Colombia', CZ: 'Czechia', DE: 'Germany', DK: 'Denmark',
  ES: 'Spain', FI: 'Finland', FR: 'France', GB: 'United Kingdom', GR: 'Greece', IE: 'Ireland',
  IN: 'India', IT: 'Italy', LU: 'Luxembourg', MX: 'Mexico', NL: 'Netherlands', NO: 'Norway',
  NZ: 'New Zealand', PL: 'Poland', PT: 'Portugal', RU: 'Russia', SE: 'Sweden', UA: 'Ukraine',
  US: 'United States', ZA: 'South Africa',
};

// "en" and "en_GB" by name; a code with more parts, or a part the tables do
// not hold, as it is.
export function languageName(code) {
  const [language, region, ...rest] = String(code).split('_');
  const name = Object.hasOwn(LANGUAGES, language) ? LANGUAGES[language] : null;
  if (!name || rest.length > 0) return String(code);
  if (region === undefined) return name;
  return Object.hasOwn(REGIONS, region) ? name + ' (' + REGIONS[region] + ')' : String(code);
}

// The codes as the list shows them: {code, name}, by name.
export function languageChoices(codes) {
  return codes.map((code) => ({ code, name: languageName(code) }))
    .sort((a, b) => a.name.localeCompare(b.name, 'en') || a.code.localeCompare(b.code, 'en'));
}
