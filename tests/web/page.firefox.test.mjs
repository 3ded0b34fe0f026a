// Every page case in Firefox.
import { PageCases } from './page-cases.mjs';

PageCases('firefox');
