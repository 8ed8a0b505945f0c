import puppeteer from 'puppeteer-core';
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--headless','--no-sandbox','--disable-gpu'] });
const page = await browser.newPage();
page.on('console', (m) => console.log('console', m.text()));
await page.goto(process.argv[2]);
await new Promise((r) => setTimeout(r, 1500));
console.log(await page.evaluate(() => JSON.stringify(window.results)));
await browser.close();
