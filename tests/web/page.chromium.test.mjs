// Every page case in Chromium.
import { PageCases } from './page-cases.mjs';

PageCases('chromium');
