// The spelling languages by name, as the side panel lists them.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { languageChoices, languageName } from '../../../web/app/pure/languages.js';

it('names a code from the tables, and shows any other as it is', () => {
  const cases = [
    ['en_GB', 'English (United Kingdom)'],
    ['en_US', 'English (United States)'],
    ['pt_BR', 'Portuguese (Brazil)'],
    ['nb_NO', 'Norwegian Bokmål (Norway)'],
    ['de', 'German'],
    ['en_ZW', 'en_ZW'],        // a region the table does not hold
    ['xx_GB', 'xx_GB'],        // a language it does not hold
    ['de_DE_frami', 'de_DE_frami'],
    ['constructor', 'constructor'],
    ['en_toString', 'en_toString'],
  ];
  for (const [code, name] of cases) assert.equal(languageName(code), name, code);
});

it('lists the choices by name', () => {
  assert.deepEqual(languageChoices(['en_US', 'de_DE', 'en_GB', 'en']), [
    { code: 'en', name: 'English' },
    { code: 'en_GB', name: 'English (United Kingdom)' },
    { code: 'en_US', name: 'English (United States)' },
    { code: 'de_DE', name: 'German (Germany)' },
  ]);
});
