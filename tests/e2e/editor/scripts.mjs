// scripts view steps (being written).
export default {
  name: "scripts",
  async run() {},
};
